/*
 * Drives Decoupler with ONNX models whose outputs can be worked out by hand. The constructor takes
 * one path or a list and loads the models; predict checks the image grid, runs them, averages
 * three voxel maps and two scalars over the models and returns a DecoupledResult, whose
 * SaveResults writes the maps. The tests follow that path: voxel order, averaging, failed loading,
 * refused images, failures during a run and the names of the saved files.
 */
#include "metrics/adad/Decoupler.h"

#include "common/NiftiIO.h"
#include "metrics/DecouplingScene.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>
#include <itkImageRegionConstIteratorWithIndex.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using MetricsTest::kitModel;

// This model's outputs depend on position and input; the next two give multiples of a constant,
// 2^24 and 1, on which the averaging test is built.
const std::string kPosition = kitModel("models/testing/decouple_position.onnx");
const std::string kBig = kitModel("models/testing/decouple_constant_big.onnx");
const std::string kOne = kitModel("models/testing/decouple_constant_one.onnx");

// Compares exactly, since the maps take over the geometry of the image; right values with another
// origin or direction would sit elsewhere in space.
void expectSameGrid(const Common::FloatImage& map, const Common::FloatImage& image)
{
    EXPECT_EQ(map.GetLargestPossibleRegion(), image.GetLargestPossibleRegion());
    EXPECT_EQ(map.GetOrigin(), image.GetOrigin());
    EXPECT_EQ(map.GetSpacing(), image.GetSpacing());
    EXPECT_EQ(map.GetDirection(), image.GetDirection());
}

// Counts the voxels where the map differs from expected(x, y, z, input).
template <typename Expected>
int mismatches(const Common::FloatImagePointer& map, const Common::FloatImagePointer& input, Expected expected)
{
    // A count gives one failure line instead of up to 160 * 160 * 96 = 2457600. The same index
    // reads both images and GetPixel does not check bounds, so the input must cover the map's
    // region.
    int wrong = 0;
    itk::ImageRegionConstIteratorWithIndex<Common::FloatImage> it(map, map->GetLargestPossibleRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
        const auto i = it.GetIndex();
        if (it.Get() != expected(i[0], i[1], i[2], input->GetPixel(i))) {
            ++wrong;
        }
    }
    return wrong;
}

// The position-coded model: its first map numbers the voxels, its score reads
// input voxel (80, 70, 40); a mistake in the axis order of the input or of
// the maps shows as other values.
TEST(DecouplerTest, MapsAndScoreKeepTheVoxelOrderAndTheImageGrid)
{
    const Common::FloatImagePointer image = MetricsTest::makeDecouplingImage();
    const DecoupledResult result = Decoupler(kPosition).predict(image);

    // Stops the test here on a null map, because the loop below dereferences the pointers.
    ASSERT_TRUE(result.strippedImage && result.strippedComponent && result.adProbMap);
    for (const auto& map : {result.strippedImage, result.strippedComponent, result.adProbMap}) {
        expectSameGrid(*map, *image);
    }
    // Voxel (3, 4, 5) holds 30405. The largest value, 10000 * 159 + 100 * 159 + 95 = 1605995, is
    // below 2^24, so float holds them exactly and the comparison needs no tolerance.
    EXPECT_EQ(mismatches(result.strippedImage, image,
                         [](long x, long y, long z, float) { return static_cast<float>(10000 * x + 100 * y + z); }),
              0);
    EXPECT_EQ(mismatches(result.strippedComponent, image, [](long, long, long, float v) { return v; }), 0);
    EXPECT_EQ(mismatches(result.adProbMap, image, [](long, long, long, float v) { return 2.0f * v; }), 0);
    EXPECT_EQ(result.score, MetricsTest::decouplingVoxel(80, 70, 40));
    EXPECT_EQ(result.adProb, 0.25f);
    EXPECT_TRUE(result.values.empty());
    // The input is left as it was.
    EXPECT_EQ(image->GetPixel({{80, 70, 40}}), MetricsTest::decouplingVoxel(80, 70, 40));
}

TEST(DecouplerTest, ListOfOnePathGivesTheModelsOwnValues)
{
    const Common::FloatImagePointer image = MetricsTest::makeDecouplingImage();
    const DecoupledResult single = Decoupler(kPosition).predict(image);
    // The mean over one model is (0 + v) / 1 = v, so going through the list changes no value.
    const DecoupledResult listed = Decoupler(std::vector<std::string>{kPosition}).predict(image);
    EXPECT_EQ(listed.score, single.score);
    EXPECT_EQ(listed.adProb, single.adProb);
    EXPECT_EQ(mismatches(listed.adProbMap, single.adProbMap, [](long, long, long, float v) { return v; }), 0);
}

// 2^24 + 1 is no float: summed in float, the order of the models decides the
// mean (one order loses both ones, the other none).
TEST(DecouplerTest, EnsembleMeanIsSummedInFloatInPathOrder)
{
    const Common::FloatImagePointer image = MetricsTest::makeDecouplingImage();
    const float big = 16777216.0f, one = 1.0f;
    struct Case {
        std::vector<std::string> paths;
        float mean;
    };
    // Big first: 2^24 + 1 rounds back to 2^24 twice, and a third of that is 5592405.5 as a float.
    // Big last: 1 + 1 = 2 is added whole, and 16777218 / 3 = 5592406.
    const Case cases[] = {{{kBig, kOne, kOne}, ((0.0f + big) + one + one) / 3.0f},
                          {{kOne, kOne, kBig}, ((0.0f + one) + one + big) / 3.0f}};
    ASSERT_NE(cases[0].mean, cases[1].mean);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mean);
        const DecoupledResult result = Decoupler(c.paths).predict(image);
        // Each output is a power-of-two multiple of the model's constant.
        EXPECT_EQ(result.strippedImage->GetPixel({{3, 4, 5}}), c.mean);
        // Scaling by a power of two leaves the rounding of the sum unchanged, so one mean serves
        // for the five checks.
        EXPECT_EQ(result.strippedComponent->GetPixel({{159, 0, 95}}), 2.0f * c.mean);
        EXPECT_EQ(result.adProbMap->GetPixel({{0, 159, 0}}), 4.0f * c.mean);
        EXPECT_EQ(result.adProb, 0.5f * c.mean);
        EXPECT_EQ(result.score, 0.25f * c.mean);
    }
}

TEST(DecouplerTest, ModelsThatCannotLoadStopConstruction)
{
    TestSupport::TemporaryDirectory dir;
    const std::string notOnnx = dir.write("model.onnx", "not a model\n");
    struct Case {
        std::string what;
        std::vector<std::string> paths;
    };
    // One bad entry is enough: the second case has a loadable model on both sides of the missing
    // one and still throws.
    const Case cases[] = {
        {"missing file", {dir.file("absent.onnx")}},
        {"second of a list missing", {kPosition, dir.file("absent.onnx"), kPosition}},
        {"not ONNX", {notOnnx}},
        {"directory", {dir.path().string() + "/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        try {
            Decoupler decoupler(c.paths);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Filed to load model");
        }
        const std::string err = testing::internal::GetCapturedStderr();
        // rfind with position 0 tests for a prefix. The search from 1 then looks for a second
        // message, so loading must report one failure and stop there.
        EXPECT_EQ(err.rfind("Error loading mode: ", 0), 0u) << err;
        EXPECT_EQ(err.find("Error loading mode: ", 1), std::string::npos) << err;
        EXPECT_EQ(err.back(), '\n');
    }
}

TEST(DecouplerTest, EmptyListIsRefused)
{
    EXPECT_THROW(Decoupler(std::vector<std::string>{}), std::invalid_argument);
}

// Images off the model grid are refused before any model runs: the model
// whose input is misnamed would fail otherwise.
TEST(DecouplerTest, ImageOffTheModelGridIsRefusedBeforeTheRun)
{
    // This model loads without error and fails in the run, as the next test shows.
    const Decoupler decoupler(kitModel("models/testing/decouple_wrong_input.onnx"));
    // The first two sizes miss the depth by one slice either way. The third has the same 2457600
    // voxels with the axes permuted, so a check of the count alone would let it through.
    for (const std::array<unsigned, 3>& size :
         {std::array<unsigned, 3>{160, 160, 95}, std::array<unsigned, 3>{160, 160, 97},
          std::array<unsigned, 3>{96, 160, 160}}) {
        const std::string found =
            std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" + std::to_string(size[2]);
        try {
            decoupler.predict(MetricsTest::makeDecouplingImage(size));
            ADD_FAILURE() << "no exception for " << found;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Decoupling models need a 160x160x96 image on the ADNI PET Core grid, found " + found);
        }
    }
}

TEST(DecouplerTest, RuntimeAndContractFailuresReachTheCaller)
{
    const Common::FloatImagePointer image = MetricsTest::makeDecouplingImage();
    try {
        Decoupler(kitModel("models/testing/decouple_wrong_input.onnx")).predict(image);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("PET"), std::string::npos) << error.what();
    }
    try {
        Decoupler(kitModel("models/testing/decouple_short_output.onnx")).predict(image);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        // A map needs 160 * 160 * 96 = 2457600 values; copying that many out of 512 would read
        // past their end.
        EXPECT_STREQ(error.what(), "Decoupling model output stripped_AD_images_cal holds 512 values, expected 2457600");
    }
}

TEST(DecouplerTest, SaveResultsWritesTheThreeMapsBesideTheOutput)
{
    TestSupport::TemporaryDirectory dir;
    const Common::FloatImagePointer image = MetricsTest::makeDecouplingImage();
    const DecoupledResult result = Decoupler(kPosition).predict(image);
    struct Case {
        std::string output;
        std::vector<std::string> maps;
    };
    // The suffix goes before the extension, and .nii.gz counts as one extension, where
    // std::filesystem would split off .gz alone.
    const Case cases[] = {
        {"out/sub.nii.gz",
         {"out/sub_stripped_image.nii.gz", "out/sub_stripped_component.nii.gz", "out/sub_AD_prob_map.nii.gz"}},
        {"out/sub.nii", {"out/sub_stripped_image.nii", "out/sub_stripped_component.nii", "out/sub_AD_prob_map.nii"}},
        {"sub.nii", {"sub_stripped_image.nii", "sub_stripped_component.nii", "sub_AD_prob_map.nii"}},
    };
    // Relative names: the maps of an output without a directory part have none.
    struct WorkingDirectory {
        // previous is set before the body changes the directory. inDir is declared after dir and
        // so destroyed first: the process leaves the temporary directory before that is removed,
        // also when an ASSERT returns early.
        explicit WorkingDirectory(const fs::path& path) : previous(fs::current_path()) { fs::current_path(path); }
        ~WorkingDirectory() { fs::current_path(previous); }
        fs::path previous;
    } inDir(dir.path());
    fs::create_directories("out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        result.SaveResults(c.output);
        const Common::FloatImagePointer expected[] = {result.strippedImage, result.strippedComponent, result.adProbMap};
        for (std::size_t i = 0; i < c.maps.size(); ++i) {
            ASSERT_TRUE(fs::exists(c.maps[i])) << c.maps[i];
            const Common::FloatImagePointer back = Common::nifti::loadImage(c.maps[i]);
            // The first map holds 807040 here, the other two v and 2v for an input v, so with a
            // nonzero v those two cannot be swapped unnoticed.
            EXPECT_EQ(back->GetPixel({{80, 70, 40}}), expected[i]->GetPixel({{80, 70, 40}})) << c.maps[i];
            EXPECT_EQ(back->GetLargestPossibleRegion().GetSize(), image->GetLargestPossibleRegion().GetSize());
        }
    }
}

}  // namespace
