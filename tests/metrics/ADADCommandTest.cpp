#include "commands/CommandRun.h"
#include "common/NiftiIO.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>
#include <itkImageRegionConstIteratorWithIndex.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kKit = RIDIZOVE_RUNTIME_DIR;

std::string demo(const std::string& name)
{
    return kKit + "/demo/" + name;
}

// The settings "adad" reads when it scores a template-space image as given.
std::string skipNormalizationConfig(const std::string& models, const std::string& adniTemplate = "nii/ADNI_empty.nii")
{
    return "[models]\nabeta_decoupler = " + models + "\n[templates]\nadni_pet_core = \"" + adniTemplate +
           "\"\n[masks]\ncerebral_gray = \"nii/voi_CerebGry_2mm.nii\"\n";
}

double scoreIn(const std::string& out)
{
    const std::string key = "\nADAD score: ";
    const std::size_t at = out.find(key);
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + key.size()));
}

// The native demo scans go through the whole road: normalization, the ADNI
// PET Core form, the stand-in models and the three maps on the ADNI grid.
TEST(ADADCommandTest, NativeDemoScansScorePositiveAboveNegative)
{
    TestSupport::TemporaryDirectory dir;
    const auto negative = TestSupport::runRidizove(
        {"adad", "--input", demo("amyloid_negative_native.nii.gz"), "--output", "o/neg.nii"}, dir.path().string());
    const auto positive = TestSupport::runRidizove(
        {"adad", "--input", demo("amyloid_positive_native.nii.gz"), "--output", "o/pos.nii"}, dir.path().string());
    ASSERT_EQ(negative.exitCode, 0) << negative.err;
    ASSERT_EQ(positive.exitCode, 0) << positive.err;
    EXPECT_NE(positive.out.find("\n[adad] Spatial normalization complete. Normalized image saved to o/pos.nii\n"
                                "\n=== Refactor ADAD Results (abeta) ===\nMetric: ADAD_abeta\nADAD score: "),
              std::string::npos)
        << positive.out;
    EXPECT_NE(positive.out.find("\n  ADAD_score: "), std::string::npos);
    EXPECT_NE(positive.out.find("\n  AD_probability: "), std::string::npos);
    EXPECT_GT(scoreIn(positive.out), scoreIn(negative.out) + 0.1);

    const Common::FloatImagePointer image = Common::nifti::loadImage((dir.path() / "o/pos.nii").string());
    EXPECT_EQ(image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{160, 160, 96}}));
    EXPECT_EQ(image->GetSpacing()[0], 1.5);
    for (const char* map : {"o/pos_stripped_image.nii", "o/pos_stripped_component.nii", "o/pos_AD_prob_map.nii"}) {
        const Common::FloatImagePointer written = Common::nifti::loadImage((dir.path() / map).string());
        EXPECT_EQ(written->GetLargestPossibleRegion(), image->GetLargestPossibleRegion()) << map;
        EXPECT_EQ(written->GetOrigin(), image->GetOrigin()) << map;
        EXPECT_EQ(written->GetSpacing(), image->GetSpacing()) << map;
    }

    const auto tau = TestSupport::runRidizove(
        {"adad", "--input", demo("tau_positive_native.nii.gz"), "--output", "o/tau.nii.gz", "--modality", "tau"},
        dir.path().string());
    ASSERT_EQ(tau.exitCode, 0) << tau.err;
    EXPECT_NE(tau.out.find("\n=== Refactor ADAD Results (tau) ===\nMetric: ADAD_tau\nADAD score: "), std::string::npos)
        << tau.out;
    EXPECT_TRUE(fs::exists(dir.path() / "o/tau_AD_prob_map.nii.gz"));
}

// The position-coded model and two tracers' coefficients: the block shows the
// calibrated values of the score, and the first map numbers the voxels.
TEST(ADADCommandTest, PositionModelWithTracerCoefficients)
{
    TestSupport::TemporaryDirectory dir;
    const std::string config = dir.write(
        "adad.toml", skipNormalizationConfig("\"models/testing/decouple_position.onnx\"") +
                         "[adad_abeta.tracers.A]\nslope = 2\nintercept = 1\n[adad_abeta.tracers.B]\nintercept = 3\n");
    const auto result = TestSupport::runRidizove({"adad", "--input", demo("amyloid_positive_template_noiseless.nii.gz"),
                                                  "--output", "o/p.nii", "--config", config, "--skip-normalization"},
                                                 dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const Common::FloatImagePointer image = Common::nifti::loadImage((dir.path() / "o/p.nii").string());
    const float score = image->GetPixel({{80, 70, 40}});
    ASSERT_GT(score, 0.5f);
    std::ostringstream block;
    block << "\n=== Refactor ADAD Results (abeta) ===\nMetric: ADAD_abeta\nADAD score: " << static_cast<double>(score)
          << "\n  A: " << static_cast<double>(2.0f * score + 1.0f) << "\n  AD_probability: 25\n  B: 3\n"
          << "[adad] Processing completed successfully.\n";
    EXPECT_NE(result.out.find(block.str()), std::string::npos) << result.out;

    const Common::FloatImagePointer map = Common::nifti::loadImage((dir.path() / "o/p_stripped_image.nii").string());
    int wrong = 0;
    itk::ImageRegionConstIteratorWithIndex<Common::FloatImage> it(map, map->GetLargestPossibleRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
        const auto i = it.GetIndex();
        wrong += it.Get() != static_cast<float>(10000 * i[0] + 100 * i[1] + i[2]);
    }
    EXPECT_EQ(wrong, 0);
}

// Each refused run ends with one labelled failure line (or the parser's
// "Error: " line) and exit code 1, and leaves no map.
TEST(ADADCommandTest, BadInputEndsWithTheLabelledFailureAndNoMap)
{
    TestSupport::TemporaryDirectory dir;
    const std::string input = demo("amyloid_positive_template_noiseless.nii.gz");
    const std::string notOnnx = fs::relative(dir.write("text.onnx", "not a model\n"), kKit).string();
    const std::string position = "\"models/testing/decouple_position.onnx\"";
    struct Case {
        std::string what;
        std::string config;  // TOML text
        std::vector<std::string> extra;
        std::string failure;  // start of the failure line on standard error
        int loadErrors;       // "Error loading mode: " lines
    };
    const Case cases[] = {
        {"missing model",
         skipNormalizationConfig("\"models/absent.onnx\""),
         {},
         "[adad] Processing failed: Filed to load model",
         1},
        {"second model of the list missing",
         skipNormalizationConfig("[" + position + ", \"models/absent.onnx\", " + position + "]"),
         {},
         "[adad] Processing failed: Filed to load model",
         1},
        {"not an ONNX file",
         skipNormalizationConfig("\"" + notOnnx + "\""),
         {},
         "[adad] Processing failed: Filed to load model",
         1},
        {"template off the model grid",
         skipNormalizationConfig(position, "nii/paddedTemplate.nii"),
         {},
         "[adad] Processing failed: Decoupling models need a 160x160x96 image on the ADNI PET Core grid, found "
         "96x128x96",
         0},
        {"short outputs",
         skipNormalizationConfig("\"models/testing/decouple_short_output.onnx\""),
         {},
         "[adad] Processing failed: Decoupling model output stripped_AD_images_cal holds 512 values, expected 2457600",
         0},
        {"misnamed model input",
         skipNormalizationConfig("\"models/testing/decouple_wrong_input.onnx\""),
         {},
         "[adad] Processing failed: ",
         0},
        {"modality in capitals",
         skipNormalizationConfig(position),
         {"--modality", "TAU"},
         "Error: Invalid argument \"TAU\" - allowed options: {abeta, tau}",
         0},
        {"batch option", skipNormalizationConfig(position), {"--batch"}, "Error: Unknown argument: --batch", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = dir.file("out/" + std::to_string(&c - cases) + ".nii");
        std::vector<std::string> args{"adad",
                                      "--input",
                                      input,
                                      "--output",
                                      output,
                                      "--config",
                                      dir.write("case.toml", c.config),
                                      "--skip-normalization"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto result = TestSupport::runRidizove(args, dir.path().string());
        EXPECT_EQ(result.exitCode, 1);
        const auto failures = CommandRun::linesStartingWith(result.err, c.failure);
        ASSERT_EQ(failures.size(), 1u) << result.err;
        EXPECT_EQ(CommandRun::linesStartingWith(result.err, "Error loading mode: ").size(),
                  static_cast<std::size_t>(c.loadErrors))
            << result.err;
        EXPECT_EQ(result.out.find("Processing completed"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.file("out/" + std::to_string(&c - cases) + "_stripped_image.nii")));
    }
}

// Coefficients that are no numbers are skipped: the run succeeds, a tracer
// keeps its other coefficient and one with none valid is left out.
TEST(ADADCommandTest, MalformedCoefficientsAreSkipped)
{
    TestSupport::TemporaryDirectory dir;
    const std::string config =
        dir.write("adad.toml", skipNormalizationConfig("\"models/testing/decouple_constant_one.onnx\"") +
                                   "[adad_abeta.tracers]\nscale = 4\n[adad_abeta.tracers.X]\nslope = \"steep\"\n"
                                   "intercept = 2\n[adad_abeta.tracers.Y]\nslope = true\n");
    const auto result = TestSupport::runRidizove({"adad", "--input", demo("amyloid_negative_template.nii.gz"),
                                                  "--output", "c.nii", "--config", config, "--skip-normalization"},
                                                 dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Metric: ADAD_abeta\nADAD score: 0.25\n  AD_probability: 50\n  X: 2\n[adad] Processing"),
              std::string::npos)
        << result.out;
}

}  // namespace
