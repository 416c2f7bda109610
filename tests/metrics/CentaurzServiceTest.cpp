/*
 * Runs the CenTauRz service on a fixture with target uptake 4 and reference uptake 2, which gives
 * SUVr 2. executeForImage puts the whole region first and, with reportDetailedRegions set, adds
 * four sub-regions; their masks come from the configuration, their slopes and intercepts from
 * defaults that single keys can override. A missing mask key is reported after the normalized
 * image has been saved. logMetricResult needs no service and prints one result to the console.
 */
#include "metrics/centaurz/CentaurzService.h"

#include "metrics/ServiceFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using Pipeline::Metrics::Centaurz::CentaurzCLIOptions;
using Pipeline::Metrics::Centaurz::CentaurzService;

const std::initializer_list<const char*> kAllVoiKeys{"centaur_voi", "centaurz_mesial_temporal_voi",
                                                     "centaurz_meta_temporal_voi", "centaurz_temporo_parietal_voi",
                                                     "centaurz_frontal_voi"};

CentaurzCLIOptions detailed(bool on)
{
    CentaurzCLIOptions options;
    options.reportDetailedRegions = on;
    return options;
}

TEST(CentaurzServiceTest, DetailedRegionsFollowTheWholeRegion)
{
    MetricsTest::ServiceFixture fixture(4.0f, 2.0f, kAllVoiKeys, "centaur_ref");
    // Slope 1 gives 1 * 2 - 13.45 = -11.45, with the intercept left at its default.
    fixture.configuration->values["centaurz.detailed_regions.frontal.tracers.ro948.slope"] = "1";
    CentaurzService service(fixture.configuration, fixture.normalization, fixture.files);

    const auto run = service.executeForImage(detailed(true), "in.nii", "out.nii", "");

    std::vector<std::string> names;
    for (const auto& result : run.results) {
        names.push_back(result.name);
        EXPECT_DOUBLE_EQ(result.value, 2.0);
        EXPECT_EQ(result.values.size(), 6u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"CenTauRz", "CenTauRz.MesialTemporal", "CenTauRz.MetaTemporal",
                                               "CenTauRz.TemporoParietal", "CenTauRz.Frontal"}));
    EXPECT_FLOAT_EQ(run.results[0].values.at("FTP"), 11.41f);
    EXPECT_FLOAT_EQ(run.results[1].values.at("FTP"), 8.73f);
    // The override touches the frontal RO948 value only.
    EXPECT_FLOAT_EQ(run.results[4].values.at("RO948"), 2.0f - 13.45f);
    // This region shares the slope 13.05 with the whole region and differs in the intercept: 26.1
    // - 15.62 = 10.48 against 10.53. A mix-up of the two parameter sets would show.
    EXPECT_FLOAT_EQ(run.results[3].values.at("RO948"), 2.0f * 13.05f - 15.62f);
    EXPECT_FLOAT_EQ(run.results[0].values.at("RO948"), 2.0f * 13.05f - 15.57f);

    // The same service runs again without the sub-regions, so the flag counts per call.
    EXPECT_EQ(service.executeForImage(detailed(false), "in.nii", "out.nii", "").results.size(), 1u);
}

TEST(CentaurzServiceTest, MissingMaskKeysFailAfterTheImageWasSaved)
{
    struct Case {
        bool detailedRegions;
        std::initializer_list<const char*> voiKeys;
        const char* expected;  // empty: no failure
    };
    // The sub-region keys are required just when the sub-regions are asked for, and the first
    // missing one is named. The names given to the fixture lack the "masks." prefix that the
    // message shows.
    const Case cases[] = {
        {false, {"centaur_voi"}, ""},
        {true, {"centaur_voi"}, "Missing required configuration key: masks.centaurz_mesial_temporal_voi"},
        {false, {}, "Missing required configuration key: masks.centaur_voi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        MetricsTest::ServiceFixture fixture(4.0f, 2.0f, c.voiKeys, "centaur_ref");
        CentaurzService service(fixture.configuration, fixture.normalization, fixture.files);
        // Stays empty when nothing is thrown, which is what the first case expects.
        std::string message;
        try {
            service.executeForImage(detailed(c.detailedRegions), "in.nii", "out.nii", "");
        } catch (const std::invalid_argument& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.expected);
        EXPECT_EQ(fixture.files->saved.size(), 1u);
    }
}

// The whole region shows its SUVr only when asked; a sub-region always does.
TEST(CentaurzServiceTest, ResultBlockSUVrLine)
{
    struct Case {
        const char* name;
        bool includeSuvr;
        bool suvrLine;
    };
    const Case cases[] = {
        {"CenTauRz", false, false},
        {"CenTauRz", true, true},
        {"CenTauRz.Frontal", false, true},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        // The heading is the same for the whole region and a sub-region; the name appears in the
        // Metric line alone.
        CentaurzService::logMetricResult({c.name, 2.0, {{"PM-PBB3", 18.12f}, {"RO948", 10.53f}}}, c.includeSuvr);
        const std::string expected = std::string("\n=== Refactor CenTauRz Results ===\nMetric: ") + c.name +
                                     "\n  PM-PBB3: 18.12\n  RO948: 10.53\n" + (c.suvrLine ? "  SUVr: 2\n" : "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    }
}

}  // namespace
