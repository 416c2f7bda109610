/*
 * Checks FillStatesCalculator on a grid small enough to count by hand. The fixture saves mean,
 * standard deviation, region of interest and reference mask images to a scratch directory and
 * enters their paths in a fake configuration. Tests alter templates or single voxels, build a
 * calculator, set the tracer and call calculate. The result is the share of examined voxels that
 * are marked, and getLastMaskImage shows which; failing cases must throw an exact message and
 * leave no map.
 */
#include "metrics/fillstates/FillStatesCalculator.h"

#include "metrics/MetricServiceFakes.h"
#include "metrics/TwoGridScene.h"
#include "normalization/NormalizationTestImages.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {

using MetricsTest::voxelAt;

// A non-cubic 4 x 5 x 6 grid of 1 mm voxels from the origin.
Common::FloatImagePointer onGrid(const MetricsTest::Field& field, double x0 = 0.0, unsigned long nx = 4)
{
    // The x extent and x origin can change, which is enough to shift a region of interest off the
    // image's planes. One x plane always has 5 x 6 = 30 voxels.
    const itk::Size<3> size{{nx, 5, 6}};
    return NormalizationTestImages::makeAxisAligned(
        size, 1.0, x0, 0.0, 0.0, [&field](const itk::Point<double, 3>& p) { return field(p[0], p[1], p[2]); });
}

MetricsTest::Field constant(float value)
{
    return [value](double, double, double) { return value; };
}

// The plane x = 0 is the reference region (image 1 there, so the reference
// mean is 1) and lies outside the region of interest; the other 90 voxels
// are examined against mean 0 and standard deviation 20.
class FillStatesCalculatorTest : public testing::Test {
protected:
    FillStatesCalculatorTest()
    {
        useTemplates(constant(0.0f), constant(20.0f), [](double x, double, double) { return x > 0.5 ? 1.0f : 0.0f; });
        const std::string reference = MetricsTest::saveIn(
            dir, "reference.nii.gz", onGrid([](double x, double, double) { return x < 0.5 ? 1.0f : 0.0f; }));
        // One mask serves both keys, so the reference mean is the same whichever of them a tracer
        // uses.
        configuration->values["masks.whole_cerebral"] = reference;
        configuration->values["masks.centaur_ref"] = reference;
    }

    // Absolute paths: used as they are.
    void useTemplates(const MetricsTest::Field& mean, const MetricsTest::Field& sd, const MetricsTest::Field& roi,
                      double roiX0 = 0.0, unsigned long roiNx = 4)
    {
        // The three tracers get the same fields. A later call sets the paths again for all of
        // them, which is how a test replaces the constructor's templates.
        for (const char* tracer : {"fbp", "fdg", "ftp"}) {
            const std::string prefix = std::string("fillstates.tracers.") + tracer;
            configuration->values[prefix + ".mean"] = MetricsTest::saveIn(dir, "mean.nii.gz", onGrid(mean));
            configuration->values[prefix + ".std"] = MetricsTest::saveIn(dir, "std.nii.gz", onGrid(sd));
            configuration->values[prefix + ".roi"] = MetricsTest::saveIn(dir, "roi.nii", onGrid(roi, roiX0, roiNx));
        }
    }

    static Common::FloatImagePointer image()
    {
        // The reference plane averages 1, so dividing by its mean changes nothing, and the zeros
        // elsewhere give z = 0, unmarked until a test writes a voxel.
        return onGrid([](double x, double, double) { return x < 0.5 ? 1.0f : 0.0f; });
    }

    static double markedSum(const Common::FloatImagePointer& map)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < map->GetPixelContainer()->Size(); ++i) {
            sum += map->GetBufferPointer()[i];
        }
        return sum;
    }

    TestSupport::TemporaryDirectory dir;
    std::shared_ptr<MetricsTest::FakeConfiguration> configuration = std::make_shared<MetricsTest::FakeConfiguration>();
};

// z = x / 20 here: 33 gives exactly 1.65 and -33 exactly -1.65, neither
// marked; 33.5 is marked for fbp and ftp, -33.5 for fdg. A NaN voxel is
// counted and never marked. One marked voxel of 90, at its own index.
TEST_F(FillStatesCalculatorTest, StrictThresholdsInTheTracersDirection)
{
    const auto pet = image();
    voxelAt(pet, 1, 1, 1) = 33.0f;
    voxelAt(pet, 2, 3, 4) = 33.5f;
    voxelAt(pet, 3, 3, 3) = -33.0f;
    voxelAt(pet, 1, 4, 5) = -33.5f;
    // This voxel lies in the region of interest, so it belongs to the 90 in the denominator;
    // leaving it out would give 1/89.
    voxelAt(pet, 3, 0, 0) = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* tracer;
        const char* key;
        long marked[3];
    };
    // The upper-case FTP shows that the calculator accepts it as well as lower case, while the
    // result's key is upper case for all three. The marked coordinates differ from axis to axis,
    // so swapped axes would miss the voxel.
    const Case cases[] = {{"fbp", "FBP", {2, 3, 4}}, {"FTP", "FTP", {2, 3, 4}}, {"fdg", "FDG", {1, 4, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracer);
        FillStatesCalculator calculator(configuration);
        calculator.setTracer(c.tracer);
        const auto result = calculator.calculate(pet);
        EXPECT_EQ(result.name, "FillStates");
        EXPECT_EQ(result.value, 0.0);
        ASSERT_EQ(result.values.size(), 1u);
        EXPECT_FLOAT_EQ(result.values.at(c.key), 1.0f / 90.0f);
        const auto map = calculator.getLastMaskImage();
        ASSERT_TRUE(map);
        EXPECT_EQ(map->GetLargestPossibleRegion(), pet->GetLargestPossibleRegion());
        EXPECT_EQ(map->GetOrigin(), pet->GetOrigin());
        EXPECT_EQ(map->GetSpacing(), pet->GetSpacing());
        EXPECT_EQ(markedSum(map), 1.0);
        EXPECT_EQ(voxelAt(map, c.marked[0], c.marked[1], c.marked[2]), 1.0f);
    }
}

// Voxels whose standard deviation is 0 or below are not examined; the
// region of interest on a grid half a voxel off gives the plane x = 1 a
// share of 0.5, which counts as inside, and the plane x = 0 none.
TEST_F(FillStatesCalculatorTest, WhichVoxelsAreExamined)
{
    // The region's planes lie at x = -0.5, 0.5, 1.5, 2.5 and 3.5, and the last three hold 1. The
    // image's plane x = 1 falls midway between 0.5 and 1.5, hence the share of 0.5; x = 2 and x =
    // 3 lie between ones. Along y = 0 the deviation is 0 for z = 0 to 2 and -1 for z = 3 to 5,
    // which covers both refused kinds.
    useTemplates(
        constant(0.0f), [](double, double y, double z) { return y < 0.5 ? (z < 2.5 ? 0.0f : -1.0f) : 20.0f; },
        [](double x, double, double) { return x > 1.0 ? 1.0f : 0.0f; }, -0.5, 5);
    const auto pet = image();
    // 40 / 20 = 2 is above 1.65, and the voxel sits in the plane with the half share, so its mark
    // proves that this plane is examined.
    voxelAt(pet, 1, 2, 2) = 40.0f;
    FillStatesCalculator calculator(configuration);
    calculator.setTracer("fbp");
    const auto result = calculator.calculate(pet);
    // x = 1..3 (3 planes of 30) less the 3 x 6 voxels of the row y = 0.
    EXPECT_FLOAT_EQ(result.values.at("FBP"), 1.0f / 72.0f);
    EXPECT_EQ(voxelAt(calculator.getLastMaskImage(), 1, 2, 2), 1.0f);
}

// The cases share one configuration and one directory, so what an arrange step changes stays in
// force for later cases. A new case must set up whatever it depends on, and reordering the table
// can change results.
TEST_F(FillStatesCalculatorTest, Failures)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto withReference = [](float value) {
        auto pet = image();
        // The voxel lies in the plane x = 0, so a single value that is not finite spoils the mean
        // over its 30 voxels.
        voxelAt(pet, 0, 2, 3) = value;
        return pet;
    };
    const std::string notFinite = "Reference region mean is not a finite number for fill-states.";
    const std::string nonPositive = "Reference region mean is non-positive for fill-states.";
    // The message names the tracer in lower case, so the case that sets FDG expects 'fdg'.
    const auto nothingExamined = [](const std::string& tracer) {
        return "Fill-states region of interest has no voxel to examine on the image's grid for tracer '" + tracer +
               "'.";
    };
    struct Case {
        const char* name;
        std::string tracer;
        std::function<Common::FloatImagePointer()> pet;
        std::function<void()> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"NaN in the reference region", "fbp", [&] { return withReference(nan); }, [] {}, notFinite},
        {"infinity in the reference region", "fdg", [&] { return withReference(inf); }, [] {}, notFinite},
        {"reference region of zeros", "fbp", [] { return onGrid(constant(0.0f)); }, [] {}, nonPositive},
        {"reference mask without a voxel equal to 1", "ftp", [] { return image(); },
         [this] {
             // Only the value 1 counts as reference; a mask of twos selects nothing, which is
             // reported as a non-positive mean.
             configuration->values["masks.centaur_ref"] = MetricsTest::saveIn(dir, "two.nii", onGrid(constant(2.0f)));
         },
         nonPositive},
        // A fraction of no voxel examined is no measurement.
        {"region of interest beside the image's grid", "fbp", [] { return image(); },
         [this] { useTemplates(constant(0.0f), constant(20.0f), constant(1.0f), 100.0); }, nothingExamined("fbp")},
        {"region of interest of zeros", "FDG", [] { return image(); },
         [this] { useTemplates(constant(0.0f), constant(20.0f), constant(0.0f)); }, nothingExamined("fdg")},
        {"no positive standard deviation in the region", "fbp", [] { return image(); },
         [this] { useTemplates(constant(0.0f), constant(0.0f), constant(1.0f)); }, nothingExamined("fbp")},
        {"configuration without the tracer's keys", "FDG", [] { return image(); },
         [this] { configuration->values.erase("fillstates.tracers.fdg.std"); },
         "Missing fillstates configuration for tracer 'fdg'. Please set fillstates.tracers.fdg.mean/std/roi in "
         "config."},
        {"unknown tracer", "pib", [] { return image(); },
         [this] {
             // Giving the unsupported tracer a full set of paths rules out the missing-keys
             // message.
             for (const char* kind : {".mean", ".std", ".roi"}) {
                 configuration->values[std::string("fillstates.tracers.pib") + kind] =
                     configuration->values[std::string("fillstates.tracers.fbp") + kind];
             }
         },
         "Unsupported tracer for fill-states: pib"},
        {"no tracer", "", [] { return image(); }, [] {}, "FillStatesCalculator tracer is not set."},
        {"no image", "fbp", [] { return Common::FloatImagePointer(); }, [] {},
         "FillStatesCalculator::calculate received null image."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This must come before calculate, which would otherwise run on the configuration left by
        // the previous case.
        c.arrange();
        FillStatesCalculator calculator(configuration);
        calculator.setTracer(c.tracer);
        try {
            calculator.calculate(c.pet());
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_FALSE(calculator.getLastMaskImage());
    }
}

}  // namespace
