/*
 * Runs the Centiloid service on a fixture with SUVr 3 / 2 = 1.5 and checks the tracer values, the
 * saved image and the console block. Coefficients are resolved per tracer and per field, so a
 * slope from the configuration combines with a default intercept. The override is set before the
 * service is built and run.
 */
#include "metrics/centiloid/CentiloidService.h"

#include "metrics/ServiceFixture.h"

#include <gtest/gtest.h>

namespace {

using Pipeline::Metrics::Centiloid::CentiloidCLIOptions;
using Pipeline::Metrics::Centiloid::CentiloidService;

// A configuration that only names the masks keeps the published
// coefficients; one that sets a coefficient changes that one alone.
TEST(CentiloidServiceTest, CoefficientsDefaultToThePublishedOnes)
{
    MetricsTest::ServiceFixture fixture(3.0f, 2.0f, {"centiloid_voi"}, "whole_cerebral");
    fixture.configuration->values["centiloid.tracers.nav.slope"] = "100";
    CentiloidService service(fixture.configuration, fixture.normalization, fixture.files);

    const auto result = service.executeForImage(CentiloidCLIOptions{}, "in.nii", "out/in_centiloid.nii", "");

    EXPECT_EQ(result.name, "Centiloid");
    EXPECT_DOUBLE_EQ(result.value, 1.5);
    EXPECT_FLOAT_EQ(result.values.at("PiB"), 45.95f);
    EXPECT_FLOAT_EQ(result.values.at("FBP"), 80.8f);
    EXPECT_FLOAT_EQ(result.values.at("NAV"), 62.4f);  // 100 * 1.5 - 87.6
    ASSERT_EQ(fixture.files->saved.size(), 1u);
    EXPECT_EQ(fixture.files->saved[0].outputPath, "out/in_centiloid.nii");
    // Compares the pointers: the service hands on the scene's image itself, not a copy.
    EXPECT_EQ(fixture.files->saved[0].image, fixture.scene.image);
}

TEST(CentiloidServiceTest, ResultBlock)
{
    Pipeline::Metrics::MetricResult result{"Centiloid", 1.5, {{"FBB", 75.2f}, {"PiB", 45.95f}}};
    for (const bool includeSuvr : {false, true}) {
        // A capture ends when its text is fetched, so each pass starts a new one.
        testing::internal::CaptureStdout();
        CentiloidService::logMetricResult(result, includeSuvr);
        const std::string expected =
            std::string("\n=== Centiloid Results ===\nMetric: Centiloid\n  FBB: 75.2\n  PiB: 45.95\n") +
            (includeSuvr ? "  SUVr: 1.5\n" : "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    }
}

}  // namespace
