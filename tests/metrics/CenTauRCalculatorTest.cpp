/*
 * Checks the CenTauR scale, which puts a tracer's baseline SUVr at 0 and its max at 100 and runs
 * on linearly beyond both. A RegionScene supplies an image and two mask files in a temporary
 * directory; calculate forms the SUVr from them and then one scaled value per entry of the anchor
 * map. scale is also called by itself, where the anchors can be hit exactly.
 */
#include "metrics/centaur/CenTauRCalculator.h"

#include "metrics/RegionScene.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <map>
#include <string>

using MetricsTest::formatDigits;

namespace {

// The default anchors: the float nearest to each two-decimal value.
const std::map<std::string, CenTauRCalculator::TracerParams> kDefaultAnchors{
    {"FTP", {1.06f, 2.13f}},    {"GTP1", {1.08f, 1.69f}},  {"MK6240", {0.93f, 3.30f}},
    {"PI2620", {1.17f, 2.12f}}, {"RO948", {1.03f, 2.40f}},
};

TEST(CenTauRCalculatorTest, SUVrOf213OnTheDefaultAnchors)
{
    TestSupport::TemporaryDirectory dir;
    // 213 over 100 gives 2.13. For GTP1 that is 100 * (2.13 - 1.08) / (1.69 - 1.08) = 172.13.
    MetricsTest::RegionScene scene(dir.path().string(), 213.0f, 100.0f);

    const auto result =
        CenTauRCalculator().calculate({scene.image, scene.voiMaskPath, scene.refMaskPath, kDefaultAnchors});

    EXPECT_EQ(result.name, "CenTauR");
    EXPECT_DOUBLE_EQ(result.value, 2.13);
    std::map<std::string, std::string> table;
    std::map<std::string, std::string> console;
    for (const auto& [tracer, value] : result.values) {
        // Nine significant digits tell neighbouring floats apart; six round 99.9999924 up to 100.
        table[tracer] = formatDigits(value, 9);
        console[tracer] = formatDigits(value, 6);
    }
    // FTP falls just short of 100 because its anchors are floats.
    EXPECT_EQ(table, (std::map<std::string, std::string>{{"FTP", "99.9999924"},
                                                         {"GTP1", "172.131134"},
                                                         {"MK6240", "50.6329117"},
                                                         {"PI2620", "101.052643"},
                                                         {"RO948", "80.2919693"}}));
    EXPECT_EQ(console.at("FTP"), "100");
}

TEST(CenTauRCalculatorTest, AnchorsMapToZeroAndHundredWithoutClamping)
{
    struct Case {
        double suvr;
        float expected;
    };
    const CenTauRCalculator::TracerParams ftp{1.06f, 2.13f};
    // The casts widen the float anchors exactly, so the first case subtracts to a true zero; a
    // double 1.06 would miss it, and EXPECT_FLOAT_EQ leaves next to no room around zero. The last
    // two lie one span of 1.07 outside the anchors: -0.01 gives -100 and 3.20 gives 200.
    const Case cases[] = {
        {static_cast<double>(1.06f), 0.0f},
        {static_cast<double>(2.13f), 100.0f},
        {static_cast<double>(1.06f) - (static_cast<double>(2.13f) - static_cast<double>(1.06f)), -100.0f},
        {static_cast<double>(2.13f) + (static_cast<double>(2.13f) - static_cast<double>(1.06f)), 200.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(CenTauRCalculator::scale(c.suvr, ftp), c.expected) << c.suvr;
    }
    // An inverted scale is mapped without complaint.
    EXPECT_FLOAT_EQ(CenTauRCalculator::scale(static_cast<double>(2.13f), {2.13f, 1.06f}), 0.0f);
}

TEST(CenTauRCalculatorTest, EmptyAnchorMapGivesTheSUVrAlone)
{
    TestSupport::TemporaryDirectory dir;
    MetricsTest::RegionScene scene(dir.path().string(), 3.0f, 2.0f);
    const auto result = CenTauRCalculator().calculate({scene.image, scene.voiMaskPath, scene.refMaskPath, {}});
    EXPECT_DOUBLE_EQ(result.value, 1.5);
    EXPECT_TRUE(result.values.empty());
}

}  // namespace
