/*
 * Runs the CenTauR service on a fixture with an in-memory configuration and recorded saves, and
 * checks how the tracer anchors are read from the keys under centaur.tracers. The tests set their
 * values before they build the service and call executeForImage. An absent value or one that is no
 * number falls back to the tracer's default, while two equal anchors raise std::invalid_argument.
 */
#include "metrics/centaur/CenTauRService.h"

#include "metrics/ServiceFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Pipeline::Metrics::Centaur::CenTauRCLIOptions;
using Pipeline::Metrics::Centaur::CenTauRService;

TEST(CenTauRServiceTest, AnchorsComeFromConfigurationWithTableDefaults)
{
    MetricsTest::ServiceFixture fixture(213.0f, 100.0f, {"centaur_voi"}, "centaur_ref");
    fixture.configuration->values["centaur.tracers.ftp.max"] = "abc";
    // With the default baseline 1.08 this gives 100 * (2.13 - 1.08) / (3.18 - 1.08) = 50.
    fixture.configuration->values["centaur.tracers.gtp1.max"] = "3.18";
    CenTauRService service(fixture.configuration, fixture.normalization, fixture.files);

    const auto result = service.executeForImage(CenTauRCLIOptions{}, "in.nii", "out.nii", "");

    EXPECT_EQ(result.name, "CenTauR");
    EXPECT_FLOAT_EQ(result.values.at("FTP"), 100.0f);  // "abc" is no number: default max 2.13
    EXPECT_NEAR(result.values.at("GTP1"), 50.0f, 1e-4);
    EXPECT_EQ(result.values.size(), 5u);
}

// Equal anchors leave no scale: the configuration is refused, naming both
// keys, after the normalized image was saved.
TEST(CenTauRServiceTest, MaxEqualToBaselineIsRefused)
{
    MetricsTest::ServiceFixture fixture(213.0f, 100.0f, {"centaur_voi"}, "centaur_ref");
    fixture.configuration->values["centaur.tracers.mk6240.baseline"] = "1.5";
    // Both values are readable numbers, so no default steps in; the scale would divide by 1.5 -
    // 1.5 = 0.
    fixture.configuration->values["centaur.tracers.mk6240.max"] = "1.5";
    CenTauRService service(fixture.configuration, fixture.normalization, fixture.files);

    try {
        service.executeForImage(CenTauRCLIOptions{}, "in.nii", "out.nii", "");
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "CenTauR tracer max must differ from its baseline: centaur.tracers.mk6240.max "
                                   "equals centaur.tracers.mk6240.baseline");
    }
    EXPECT_EQ(fixture.files->saved.size(), 1u);
}

}  // namespace
