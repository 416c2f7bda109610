/*
 * Checks the SUVr calculation on 4x4x4 scenes whose answer is known in advance, since each half of
 * the image holds one constant uptake. The first tests fix the ratio and which mask values count.
 * The others give the calculator empty, misplaced or missing masks and unusable uptakes, and
 * expect an exception, in most cases with its exact text. Each test writes its masks into its own
 * temporary directory, which has to outlive the calculation because the calculator receives paths
 * and not images.
 */
#include "metrics/suvr/SUVrCalculator.h"

#include "common/NiftiIO.h"
#include "metrics/RegionScene.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using MetricsTest::RegionScene;

namespace {

struct RatioCase {
    float target;
    float reference;
    double suvr;
};

class SUVrRatioTest : public testing::TestWithParam<RatioCase> {};

TEST_P(SUVrRatioTest, ResultIsTheRatioOfTheRegionMeans)
{
    const RatioCase& c = GetParam();
    TestSupport::TemporaryDirectory dir;
    RegionScene scene(dir.path().string(), c.target, c.reference);

    const auto result = SUVrCalculator().calculate({scene.image, scene.voiMaskPath, scene.refMaskPath});

    EXPECT_EQ(result.name, "SUVr");
    // The result carries the ratio twice: here in double precision, and in the map as the same
    // number rounded to float.
    EXPECT_DOUBLE_EQ(result.value, c.suvr);
    ASSERT_EQ(result.values.size(), 1u);
    EXPECT_EQ(result.values.at("SUVr"), static_cast<float>(c.suvr));
}

// 1.1 and 2.13 have no exact binary form, so they catch a division done in float: 1.1f is off by
// about 2e-8, far beyond the 4 ULPs EXPECT_DOUBLE_EQ allows. 1.5 and 0.25 are exact in either
// type.
INSTANTIATE_TEST_SUITE_P(Ratios, SUVrRatioTest,
                         testing::Values(RatioCase{3.0f, 2.0f, 1.5}, RatioCase{11.0f, 10.0f, 1.1},
                                         RatioCase{213.0f, 100.0f, 2.13}, RatioCase{1.0f, 4.0f, 0.25}));

TEST(SUVrCalculatorTest, MaskValuesOtherThanOneAreOutsideTheRegion)
{
    TestSupport::TemporaryDirectory dir;
    RegionScene scene(dir.path().string(), 3.0f, 2.0f);
    // Fractions and 2 over the reference half would pull the target mean
    // down if they counted.
    const std::string voi = MetricsTest::writeMask(dir.path().string(), "voi_mixed.nii", [](int x, int y, int) {
        if (x < 2) {
            return 1.0f;
        }
        return y < 2 ? 0.5f : 2.0f;
    });
    // If every non-zero voxel counted, the target mean would be (32*3 + 32*2) / 64 = 2.5 and the
    // ratio 1.25.
    EXPECT_DOUBLE_EQ(SUVrCalculator::calculateSUVr(scene.image, voi, scene.refMaskPath), 1.5);
}

TEST(SUVrCalculatorTest, UnusableRegionsFailNamingTheMask)
{
    TestSupport::TemporaryDirectory dir;
    const std::string root = dir.path().string();
    RegionScene scene(root, 3.0f, 2.0f);
    const auto none = [](int, int, int) { return 0.0f; };
    const std::string emptyMask = MetricsTest::writeMask(root, "empty.nii", none);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN fills 16 of the 32 target voxels and leaves the reference half at 2; a single NaN is
    // enough to turn a mean into NaN.
    const auto nanInTarget = MetricsTest::makeImage([=](int x, int, int) { return x == 0 ? nan : 2.0f; });
    const auto nanInReference = MetricsTest::makeImage([=](int x, int, int) { return x == 3 ? nan : 2.0f; });
    const auto zeroReference = MetricsTest::makeImage([](int x, int, int) { return x < 2 ? 3.0f : 0.0f; });

    struct Case {
        const char* what;
        Common::FloatImagePointer image;
        std::string voi;
        std::string ref;
        std::string expected;
    };
    // Each case spoils one input and keeps the others usable, so only one message can be right.
    // The path at the end must be that of the mask at fault, not merely either one.
    const Case cases[] = {
        {"empty target", scene.image, emptyMask, scene.refMaskPath,
         "Target mask contains no voxel equal to 1: " + emptyMask},
        {"empty reference", scene.image, scene.voiMaskPath, emptyMask,
         "Reference mask contains no voxel equal to 1: " + emptyMask},
        {"zero reference", zeroReference, scene.voiMaskPath, scene.refMaskPath,
         "Mean uptake in the reference mask is zero (region outside the image?): " + scene.refMaskPath},
        {"NaN in target", nanInTarget, scene.voiMaskPath, scene.refMaskPath,
         "Mean uptake in the target mask is not a finite number: " + scene.voiMaskPath},
        {"NaN in reference", nanInReference, scene.voiMaskPath, scene.refMaskPath,
         "Mean uptake in the reference mask is not a finite number: " + scene.refMaskPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            SUVrCalculator::calculateSUVr(c.image, c.voi, c.ref);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.expected);
        }
    }
}

TEST(SUVrCalculatorTest, ReferenceRegionOutsideTheImageFails)
{
    TestSupport::TemporaryDirectory dir;
    RegionScene scene(dir.path().string(), 3.0f, 2.0f);
    // The image covers only x < 2 of the masks' grid; resampling gives 0 over
    // the reference half.
    auto half = Common::FloatImage::New();
    // With the default origin 0 and spacing 1, two voxels along x cover exactly the target half,
    // whose mean stays a valid 3.
    Common::FloatImage::SizeType size{{2, 4, 4}};
    half->SetRegions(size);
    half->Allocate();
    half->FillBuffer(3.0f);
    // The reference mean is therefore 0, as in the "zero reference" case above; here only the
    // exception type is checked.
    EXPECT_THROW(SUVrCalculator::calculateSUVr(half, scene.voiMaskPath, scene.refMaskPath), std::runtime_error);
}

TEST(SUVrCalculatorTest, ReferenceMaskOffTheTargetGridFails)
{
    TestSupport::TemporaryDirectory dir;
    RegionScene scene(dir.path().string(), 3.0f, 2.0f);
    const auto referenceHalf = [](int x, int, int) { return x >= 2 ? 1.0f : 0.0f; };

    // The three masks each differ from the target grid in one property: origin (5 instead of 0
    // along x), spacing (0.5 instead of 1) or size (5 instead of 4 along x). All contain voxels
    // equal to 1, so none can fail as an empty mask instead.
    auto shifted = MetricsTest::makeImage(referenceHalf);
    Common::FloatImage::PointType origin;
    origin.Fill(0.0);
    origin[0] = 5.0;
    shifted->SetOrigin(origin);
    auto finer = MetricsTest::makeImage(referenceHalf);
    Common::FloatImage::SpacingType spacing;
    spacing.Fill(0.5);
    finer->SetSpacing(spacing);
    auto larger = Common::FloatImage::New();
    larger->SetRegions(Common::FloatImage::SizeType{{5, 4, 4}});
    larger->Allocate();
    larger->FillBuffer(1.0f);

    for (const auto& [name, mask] : {std::make_pair("shifted.nii", shifted), std::make_pair("finer.nii", finer),
                                     std::make_pair("larger.nii", larger)}) {
        SCOPED_TRACE(name);
        const std::string ref = dir.file(name);
        Common::nifti::saveImage(mask, ref);
        try {
            SUVrCalculator::calculateSUVr(scene.image, scene.voiMaskPath, ref);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            // The text names both files, the target mask whose grid is the standard and then the
            // reference mask that departs from it.
            EXPECT_EQ(error.what(),
                      "Reference mask is not on the grid of the target mask " + scene.voiMaskPath + ": " + ref);
        }
    }
}

// Both files are absent, so the name found in the error tells which mask is read first.
TEST(SUVrCalculatorTest, MissingMaskFilesReportTheTargetFirst)
{
    TestSupport::TemporaryDirectory dir;
    RegionScene scene(dir.path().string(), 3.0f, 2.0f);
    const std::string voi = dir.file("missing_voi.nii");
    const std::string ref = dir.file("missing_ref.nii");
    try {
        SUVrCalculator::calculateSUVr(scene.image, voi, ref);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& error) {
        // Only the file name is looked for, and any std::exception is accepted, which leaves the
        // reader's wording and exception type open.
        EXPECT_NE(std::string(error.what()).find("missing_voi.nii"), std::string::npos) << error.what();
    }
}

}  // namespace
