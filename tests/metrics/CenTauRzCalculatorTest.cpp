/*
 * Checks the CenTauRz scale, a straight line slope * SUVr + intercept with its own pair per tracer
 * and region. calculate works on the whole VOI and the universal parameters;
 * calculateDetailedRegions takes the same Input but goes through detailedRegions, where an entry
 * brings its own name, mask and parameters, and returns one result per entry in that order. Both
 * use the image and the reference mask, so a sub-region's SUVr has the same denominator as that of
 * the whole.
 */
#include "metrics/centaurz/CenTauRzCalculator.h"

#include "metrics/RegionScene.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using MetricsTest::formatDigits;

namespace {

using Map = CenTauRzCalculator::TracerMap;
using Printed = std::map<std::string, std::string>;

// Each pair is slope, then intercept. Swapped, FTP at SUVr 1 would still give 13.63 - 15.85 =
// -2.22, so it takes a case at another SUVr to notice.
const Map kUniversal{{"FTP", {13.63f, -15.85f}},  {"GTP1", {10.67f, -11.92f}},  {"MK6240", {10.08f, -10.06f}},
                     {"PI2620", {8.45f, -9.61f}}, {"RO948", {13.05f, -15.57f}}, {"PM-PBB3", {16.73f, -15.34f}}};
const Map kMesialTemporal{{"FTP", {10.42f, -12.11f}},  {"GTP1", {7.88f, -8.75f}},    {"MK6240", {7.28f, -7.01f}},
                          {"PI2620", {6.03f, -6.83f}}, {"RO948", {11.76f, -13.08f}}, {"PM-PBB3", {7.97f, -7.83f}}};
const Map kFrontal{{"FTP", {11.61f, -13.01f}},  {"GTP1", {9.41f, -9.71f}},    {"MK6240", {10.05f, -8.91f}},
                   {"PI2620", {9.07f, -9.01f}}, {"RO948", {12.61f, -13.45f}}, {"PM-PBB3", {15.70f, -13.18f}}};

// Six significant digits hide the float rounding in values such as 11.41; it still shows where
// slope and intercept nearly cancel.
Printed printed(const Pipeline::Metrics::MetricResult& result)
{
    Printed out;
    for (const auto& [tracer, value] : result.values) {
        out[tracer] = formatDigits(value, 6);
    }
    return out;
}

struct UniversalCase {
    float target;
    float reference;
    Printed expected;
};

class CenTauRzUniversalTest : public testing::TestWithParam<UniversalCase> {};

TEST_P(CenTauRzUniversalTest, WholeRegionValues)
{
    const UniversalCase& c = GetParam();
    TestSupport::TemporaryDirectory dir;
    MetricsTest::RegionScene scene(dir.path().string(), c.target, c.reference);

    const auto result =
        CenTauRzCalculator().calculate({scene.image, scene.voiMaskPath, scene.refMaskPath, kUniversal, {}});

    EXPECT_EQ(result.name, "CenTauRz");
    // Both operands are floats, but the quotients 1 and 2 are exact, so float division does not
    // disturb the double comparison.
    EXPECT_DOUBLE_EQ(result.value, c.target / c.reference);
    EXPECT_EQ(printed(result), c.expected);
}

// MK6240 at 1.0 is 0.0199995, not 0.02: slope and intercept are floats.
INSTANTIATE_TEST_SUITE_P(Examples, CenTauRzUniversalTest,
                         testing::Values(UniversalCase{2.0f,
                                                       2.0f,
                                                       {{"FTP", "-2.22"},
                                                        {"GTP1", "-1.25"},
                                                        {"MK6240", "0.0199995"},
                                                        {"PI2620", "-1.16"},
                                                        {"RO948", "-2.52"},
                                                        {"PM-PBB3", "1.39"}}},
                                         UniversalCase{4.0f,
                                                       2.0f,
                                                       {{"FTP", "11.41"},
                                                        {"GTP1", "9.42"},
                                                        {"MK6240", "10.1"},
                                                        {"PI2620", "7.29"},
                                                        {"RO948", "10.53"},
                                                        {"PM-PBB3", "18.12"}}}));

TEST(CenTauRzCalculatorTest, DetailedRegionsUseTheirOwnMasksAndParameters)
{
    TestSupport::TemporaryDirectory dir;
    const std::string root = dir.path().string();
    // Uptake 4 over the target half, 2 over the reference half.
    MetricsTest::RegionScene scene(root, 4.0f, 2.0f);
    // A sub-region straddling both halves: mean 3, SUVr 1.5.
    const std::string straddling =
        MetricsTest::writeMask(root, "straddling.nii", [](int x, int, int) { return x == 1 || x == 2 ? 1.0f : 0.0f; });

    CenTauRzCalculator::Input input{scene.image, scene.voiMaskPath, scene.refMaskPath, kUniversal, {}};
    input.detailedRegions = {{"CenTauRz.MesialTemporal", scene.voiMaskPath, kMesialTemporal},
                             {"CenTauRz.Frontal", straddling, kFrontal}};

    const auto regions = CenTauRzCalculator().calculateDetailedRegions(input);

    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].name, "CenTauRz.MesialTemporal");
    EXPECT_DOUBLE_EQ(regions[0].value, 2.0);
    // FTP is 10.42 * 2 - 12.11 = 8.73; the universal pair would give 11.41, so this also shows
    // which parameters were used.
    EXPECT_EQ(printed(regions[0]), (Printed{{"FTP", "8.73"},
                                            {"GTP1", "7.01"},
                                            {"MK6240", "7.55"},
                                            {"PI2620", "5.23"},
                                            {"RO948", "10.44"},
                                            {"PM-PBB3", "8.11"}}));
    EXPECT_EQ(regions[1].name, "CenTauRz.Frontal");
    EXPECT_DOUBLE_EQ(regions[1].value, 1.5);
    // An exact comparison: the sum is formed in double, 11.61 * 1.5 - 13.01 = 4.405, and rounded
    // to float once at the end. Float arithmetic throughout could end on a neighbouring value.
    EXPECT_EQ(regions[1].values.at("FTP"), static_cast<float>(11.61f * 1.5 + static_cast<double>(-13.01f)));
}

TEST(CenTauRzCalculatorTest, DetailedRegionPreconditions)
{
    // A valid image, so that the later checks on masks and regions are reached.
    const auto image = MetricsTest::makeImage([](int, int, int) { return 1.0f; });
    const CenTauRzCalculator calculator;
    // Turns the outcome into text, with a fallback that equals none of the messages expected
    // below.
    const auto message = [&](const CenTauRzCalculator::Input& input) -> std::string {
        try {
            calculator.calculateDetailedRegions(input);
        } catch (const std::invalid_argument& error) {
            return error.what();
        }
        return "no std::invalid_argument";
    };

    // No regions and a reference: nothing to compute, the whole VOI unused.
    EXPECT_TRUE(calculator.calculateDetailedRegions({image, "", "ref.nii", {}, {}}).empty());
    EXPECT_EQ(message({nullptr, "voi.nii", "ref.nii", {}, {}}),
              "CenTauRzCalculator requires a spatially normalized image");
    EXPECT_EQ(message({image, "voi.nii", "", {}, {}}), "CenTauRzCalculator requires a reference mask");
    const std::string regionMessage = "CenTauRzCalculator detailed regions require metric names and VOI masks";
    // A region without a name and one without a mask are refused alike. The empty whole VOI path
    // beside them plays no part in this.
    EXPECT_EQ(message({image, "", "ref.nii", {}, {{"", "sub.nii", {}}}}), regionMessage);
    EXPECT_EQ(message({image, "", "ref.nii", {}, {{"CenTauRz.Frontal", "", {}}}}), regionMessage);
}

}  // namespace
