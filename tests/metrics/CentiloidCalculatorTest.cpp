/*
 * Checks the Centiloid scale, slope * SUVr + intercept for each tracer in the input map.
 * sceneInput fills that map from the coefficient table, so the scale test covers the table
 * together with the arithmetic. The map test passes its own entries instead and shows that
 * calculate adds no tracer by itself. Image and masks come from a RegionScene whose two uptakes
 * fix the SUVr.
 */
#include "metrics/centiloid/CentiloidCalculator.h"

#include "metrics/RegionScene.h"
#include "metrics/centiloid/CentiloidTracerCoefficients.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <map>
#include <string>

using MetricsTest::formatDigits;

namespace {

CentiloidCalculator::Input sceneInput(const MetricsTest::RegionScene& scene)
{
    CentiloidCalculator::Input input{scene.image, scene.voiMaskPath, scene.refMaskPath, {}};
    for (const auto& tracer : Pipeline::Metrics::Centiloid::kCentiloidTracerCoefficients) {
        input.tracerParams[tracer.name] = {tracer.defaultSlope, tracer.defaultIntercept};
    }
    return input;
}

struct CentiloidCase {
    float target;
    float reference;
    // Written out rather than divided from target and reference: 11 / 10 in float is not the
    // double 1.1, and the comparison would fail.
    double suvr;
    int digits;  // 9 as in the results table, 6 as on the console
    std::map<std::string, std::string> expected;
};

class CentiloidScaleTest : public testing::TestWithParam<CentiloidCase> {};

// Arithmetic in double on float coefficients, stored as float.
TEST_P(CentiloidScaleTest, PublishedCoefficientsGiveTheseValues)
{
    const CentiloidCase& c = GetParam();
    TestSupport::TemporaryDirectory dir;
    MetricsTest::RegionScene scene(dir.path().string(), c.target, c.reference);

    const auto result = CentiloidCalculator().calculate(sceneInput(scene));

    EXPECT_EQ(result.name, "Centiloid");
    EXPECT_DOUBLE_EQ(result.value, c.suvr);
    std::map<std::string, std::string> printed;
    for (const auto& [tracer, value] : result.values) {
        printed[tracer] = formatDigits(value, c.digits);
    }
    EXPECT_EQ(printed, c.expected);
}

// The values lie on one line per tracer: FBB rises from -1.5 at SUVr 1.0 to 75.2 at 1.5, a slope
// of 153.4, which gives -1.5 + 0.1 * 153.4 = 13.84 at 1.1. At 1.0 slope and intercept nearly
// cancel, so the rounding of the float coefficients shows even at six digits, as in -6.90001.
INSTANTIATE_TEST_SUITE_P(
    Examples, CentiloidScaleTest,
    testing::Values(
        CentiloidCase{
            3.0f, 2.0f, 1.5, 6, {{"FBB", "75.2"}, {"FBP", "80.8"}, {"FMM", "60.9"}, {"NAV", "40.2"}, {"PiB", "45.95"}}},
        CentiloidCase{3.0f,
                      2.0f,
                      1.5,
                      9,
                      {{"FBB", "75.1999969"},
                       {"FBP", "80.7999878"},
                       {"FMM", "60.9000053"},
                       {"NAV", "40.1999969"},
                       {"PiB", "45.9499969"}}},
        CentiloidCase{11.0f,
                      10.0f,
                      1.1,
                      9,
                      {{"FBB", "13.8399992"},
                       {"FBP", "10.6399899"},
                       {"FMM", "12.3400049"},
                       {"NAV", "6.11999798"},
                       {"PiB", "8.46999836"}}},
        CentiloidCase{
            2.0f,
            2.0f,
            1.0,
            6,
            {{"FBB", "-1.5"}, {"FBP", "-6.90001"}, {"FMM", "0.200005"}, {"NAV", "-2.4"}, {"PiB", "-0.900002"}}}));

TEST(CentiloidCalculatorTest, ReportsExactlyTheTracersOfTheMap)
{
    TestSupport::TemporaryDirectory dir;
    MetricsTest::RegionScene scene(dir.path().string(), 3.0f, 2.0f);
    CentiloidCalculator::Input input{scene.image, scene.voiMaskPath, scene.refMaskPath, {}};
    EXPECT_TRUE(CentiloidCalculator().calculate(input).values.empty());

    // A name outside the table is accepted. 2 * 1.5 + 1 = 4 is exact in binary, hence the plain
    // equality below.
    input.tracerParams["XYZ"] = {2.0f, 1.0f};
    const auto result = CentiloidCalculator().calculate(input);
    ASSERT_EQ(result.values.size(), 1u);
    EXPECT_EQ(result.values.at("XYZ"), 4.0f);
}

TEST(CentiloidCalculatorTest, SupportedTracersInReadingOrder)
{
    // Order counts in this comparison; a sorted list would begin with FBB.
    EXPECT_EQ(CentiloidCalculator::supportedTracers(), (std::vector<std::string>{"PiB", "FBP", "FBB", "FMM", "NAV"}));
}

}  // namespace
