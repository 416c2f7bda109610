/*
 * Tests brain extraction in two parts: the full run through extract(), and maskFromWarped() alone
 * on small hand-made grids. The full run aligns the input, warps a template mask back onto it and
 * hands the result to the mask steps, which apply the threshold, clean the mask and return it with
 * the input's header. Calling the mask steps directly lets a test set single voxels and know the
 * exact count. Errors are compared by their text, which also shows how far a run got.
 */
#include "preprocessing/BrainExtractor.h"

#include "normalization/NormalizationFixture.h"
#include "normalization/NormalizationTestImages.h"

#include <gtest/gtest.h>

#include <itkImage.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using Common::FloatImage;
using Common::FloatImagePointer;
using Index = FloatImage::IndexType;

class BrainExtractorTest : public ::testing::Test {
protected:
    // Extraction looks up its model under a separate inverse name. Pointing that name at the
    // fixture's model file lets one file serve both.
    BrainExtractorTest()
    {
        files.config->models["affine_voxelmorph_inverse"] = files.config->models["affine_voxelmorph"];
    }

    FloatImagePointer templateMask(float value)
    {
        return NormalizationTestImages::paddedGrid([value](const itk::Point<double, 3>&) { return value; });
    }

    NormalizationFixture files;
};

// Turns the outcome of a call into text, so that success and failure can sit in one table and be
// compared with EXPECT_EQ. An exception not derived from std::exception passes through and fails
// the test.
std::string messageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no exception";
}

TEST_F(BrainExtractorTest, ChecksArgumentsBeforeAnyModelLoads)
{
    EXPECT_EQ(messageOf([] { BrainExtractor(nullptr); }), "BrainExtractor requires configuration");
    // Both models are made unusable before the extractor is built. Construction must still
    // succeed, because models are loaded during extract(), and a bad argument must be reported
    // ahead of the broken model.
    files.breakModel("rigid");
    files.config->models["affine_voxelmorph_inverse"] = files.scratch.file("missing.onnx");
    const BrainExtractor extractor(files.config);
    const auto mask = templateMask(1.0f);
    // NaN compares false with every number, so a check of the form "below 0 or above 1" would let
    // it pass. The table requires its refusal.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string badThreshold = "Brain extraction threshold must be between 0 and 1";
    const std::string badImages = "Brain extraction requires an input image and template brain mask";
    const struct {
        FloatImagePointer image;
        FloatImagePointer mask;
        float threshold;
        std::string message;
    } cases[] = {
        {files.pet, mask, 0.0f, badThreshold},
        {files.pet, mask, 1.0f, badThreshold},
        {files.pet, mask, -0.1f, badThreshold},
        {files.pet, mask, nan, badThreshold},
        {nullptr, mask, 0.5f, badImages},
        {files.pet, nullptr, 0.5f, badImages},
        // Accepted: the run goes on to the (missing) rigid model.
        {files.pet, mask, 0.01f, "Failed to load rigid registration model."},
        {files.pet, mask, 0.5f, "Failed to load rigid registration model."},
        {files.pet, mask, 0.99f, "Failed to load rigid registration model."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] { extractor.extract(c.image, c.mask, c.threshold); }), c.message) << c.threshold;
    }
}

// The steps after the warp on a warped mask that lies on the aligned image's
// own grid: equality with the threshold, the closing, the hole filling and
// the largest part, then the native header.
TEST(BrainExtractorMask, CleansTheWarpedMaskAndKeepsTheNativeHeader)
{
    const itk::Size<3> size{{10, 10, 10}};
    // The values rise along x, from 5 - 9 = -4 at index 0 in steps of 2, so a brain image shifted
    // along x would not match. The aligned image below has the same size but another origin, which
    // makes it possible to tell whose header the result carries.
    const auto image = NormalizationTestImages::makeAxisAligned(
        size, 2.0, -9.0, -9.0, -9.0, [](const itk::Point<double, 3>& p) { return 5.0f + float(p[0]); });
    const auto rigid = NormalizationTestImages::makeAxisAligned(size, 2.0, 40.0, 20.0, 0.0,
                                                                [](const itk::Point<double, 3>&) { return 0.0f; });
    const auto warped = NormalizationTestImages::makeAxisAligned(size, 2.0, 40.0, 20.0, 0.0,
                                                                 [](const itk::Point<double, 3>&) { return 0.0f; });
    // Indices 2 to 6 on each axis make a solid block of 5 * 5 * 5 = 125 voxels, well clear of the
    // grid's border.
    for (long k = 2; k <= 6; ++k) {
        for (long j = 2; j <= 6; ++j) {
            for (long i = 2; i <= 6; ++i) {
                warped->SetPixel(Index{{i, j, k}}, 1.0f);
            }
        }
    }
    warped->SetPixel(Index{{2, 2, 2}}, 0.5f);                                     // equal: inside
    // The largest float below 0.5 fails the threshold by the smallest possible step, while the
    // corner at exactly 0.5 passes it.
    warped->SetPixel(Index{{4, 4, 4}}, std::nextafter(0.5f, 0.0f));               // a hole: closed
    warped->SetPixel(Index{{3, 4, 4}}, std::numeric_limits<float>::quiet_NaN());  // part of the hole
    warped->SetPixel(Index{{8, 8, 8}}, 1.0f);                                     // a lone part: dropped
    const auto origin = image->GetOrigin();

    const auto result = BrainExtractor::maskFromWarped(image, rigid, warped, 0.5f);
    // The count is the full block: the two hole voxels are filled in and the lone voxel at 8,8,8
    // is not counted, or it would be 126.
    EXPECT_EQ(result.voxelCount, 125u);
    // The header must be that of the native image, origin -9 on each axis, and not the 40,20,0 of
    // the grid the mask was computed on.
    EXPECT_EQ(result.mask->GetOrigin(), image->GetOrigin());
    EXPECT_EQ(result.mask->GetSpacing(), image->GetSpacing());
    EXPECT_EQ(result.mask->GetDirection(), image->GetDirection());
    EXPECT_EQ(result.mask->GetLargestPossibleRegion(), image->GetLargestPossibleRegion());
    std::size_t ones = 0;
    for (long k = 0; k < 10; ++k) {
        for (long j = 0; j < 10; ++j) {
            for (long i = 0; i < 10; ++i) {
                const Index at{{i, j, k}};
                const bool inBox = i >= 2 && i <= 6 && j >= 2 && j <= 6 && k >= 2 && k <= 6;
                ASSERT_EQ(result.mask->GetPixel(at), inBox ? 1 : 0) << at;
                ones += result.mask->GetPixel(at);
                EXPECT_EQ(result.brainImage->GetPixel(at), inBox ? image->GetPixel(at) : 0.0f) << at;
            }
        }
    }
    // The reported count has to agree with the mask that is returned, not with a stage before the
    // cleaning.
    EXPECT_EQ(ones, result.voxelCount);
    EXPECT_EQ(image->GetOrigin(), origin);
    EXPECT_EQ(image->GetPixel(Index{{0, 0, 0}}), 5.0f - 9.0f);
}

TEST(BrainExtractorMask, ThinGridsGiveAnEmptyMask)
{
    const itk::Size<3> size{{2, 8, 8}};
    const auto image = NormalizationTestImages::makeAxisAligned(size, 2.0, 0.0, 0.0, 0.0,
                                                                [](const itk::Point<double, 3>&) { return 3.0f; });
    // Every voxel is 3.0 and so above the threshold; the mask becomes empty in the cleaning steps,
    // on a grid two voxels wide. An empty mask is a normal result with a count of 0, not an
    // exception.
    const auto result = BrainExtractor::maskFromWarped(image, image, image, 0.5f);
    EXPECT_EQ(result.voxelCount, 0u);
    EXPECT_EQ(result.brainImage->GetPixel(Index{{1, 4, 4}}), 0.0f);
}

TEST_F(BrainExtractorTest, WholeRunGivesANativeMaskAndLeavesTheInputAlone)
{
    const auto origin = files.pet->GetOrigin();
    const auto direction = files.pet->GetDirection();
    const BrainExtractor extractor(files.config);
    // The template mask is 1 everywhere, so the extent of the result is set by the alignment and
    // the warp and not by a shape in the mask.
    const auto result = extractor.extract(files.pet, templateMask(1.0f), 0.5f);
    EXPECT_EQ(files.pet->GetOrigin(), origin);
    EXPECT_EQ(files.pet->GetDirection(), direction);
    EXPECT_EQ(result.mask->GetOrigin(), origin);
    EXPECT_EQ(result.mask->GetDirection(), direction);
    EXPECT_EQ(result.mask->GetLargestPossibleRegion(), files.pet->GetLargestPossibleRegion());
    std::size_t ones = 0;
    const auto voxels = result.mask->GetLargestPossibleRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < voxels; ++i) {
        const unsigned char m = result.mask->GetBufferPointer()[i];
        // The mask may hold only 0 and 1, which is what allows its sum to serve as the voxel
        // count.
        ASSERT_LE(m, 1);
        ones += m;
        if (!m) {
            ASSERT_EQ(result.brainImage->GetBufferPointer()[i], 0.0f);
        } else {
            // Inside the mask the input values are kept exactly, without rescaling or
            // interpolation.
            ASSERT_EQ(result.brainImage->GetBufferPointer()[i], files.pet->GetBufferPointer()[i]);
        }
    }
    EXPECT_EQ(ones, result.voxelCount);
    // An empty mask would satisfy the loop above, so a lower bound makes sure that the run found
    // something.
    EXPECT_GT(ones, 1000u);

    // The same extractor is used again with a mask of zeros: no voxel reaches the threshold and
    // the count is 0.
    const auto none = extractor.extract(files.pet, templateMask(0.0f), 0.5f);
    EXPECT_EQ(none.voxelCount, 0u);
}

TEST_F(BrainExtractorTest, DebugImagesNeverReplaceProtectedFiles)
{
    BrainExtractor extractor(files.config);
    const std::string base = files.scratch.file("run");
    extractor.setDebugMode(true, base);
    // The protected path is the name that the prefix will produce for channel 0. The run must stop
    // with an error instead of replacing that file.
    extractor.setProtectedPaths({files.scratch.file("run_inverse_warped_channel_0.nii")});
    EXPECT_EQ(messageOf([&] { extractor.extract(files.pet, templateMask(1.0f), 0.5f); }),
              "Debug image would overwrite an input or output file: " + base + "_inverse_warped_channel_0.nii");

    // Clearing the list on the same extractor lifts the refusal. The run then writes images from
    // both the rigid and the elastic stage under the one prefix.
    extractor.setProtectedPaths({});
    extractor.extract(files.pet, templateMask(1.0f), 0.5f);
    for (const char* name :
         {"_rigid_preprocessed.nii", "_rigid.nii", "_elastic_preprocessed.nii", "_inverse_warped_channel_0.nii"}) {
        EXPECT_TRUE(std::filesystem::exists(base + name)) << name;
    }
}

}  // namespace
