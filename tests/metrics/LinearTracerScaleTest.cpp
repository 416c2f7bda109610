#include "metrics/shared/LinearTracerScale.h"

#include "config/Configuration.h"
#include "metrics/centiloid/CentiloidTracerSpecs.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using Pipeline::Metrics::Centiloid::kCentiloidTracerSpecs;
using Pipeline::Metrics::Shared::loadLinearTracerParameters;

// A configuration file replaces every built-in value, so the coefficients
// must fall back to the table for each key the file leaves out.
TEST(LinearTracerScaleTest, KeysAFileLeavesOutKeepTheTableValues)
{
    TestSupport::TemporaryDirectory dir;
    const std::string masksOnly = dir.write("masks.toml", "[masks]\ncentiloid_voi = \"a.nii\"\n");
    const std::string oneSlope = dir.write("slope.toml", "[centiloid.tracers.pib]\nslope = 100.5\n"
                                                         "[centiloid.tracers.fbp]\nintercept = \"abc\"\n");

    Configuration builtIn;
    Configuration fromMasksFile;
    ASSERT_TRUE(fromMasksFile.loadFromFile(masksOnly));
    Configuration fromSlopeFile;
    ASSERT_TRUE(fromSlopeFile.loadFromFile(oneSlope));

    for (const Configuration* configuration : {&builtIn, &fromMasksFile}) {
        const auto params = loadLinearTracerParameters(*configuration, "centiloid.tracers.", kCentiloidTracerSpecs);
        ASSERT_EQ(params.size(), 5u);
        for (const auto& spec : kCentiloidTracerSpecs) {
            SCOPED_TRACE(spec.name);
            EXPECT_EQ(params.at(spec.name).slope, spec.defaultSlope);
            EXPECT_EQ(params.at(spec.name).intercept, spec.defaultIntercept);
        }
    }

    const auto params = loadLinearTracerParameters(fromSlopeFile, "centiloid.tracers.", kCentiloidTracerSpecs);
    EXPECT_EQ(params.at("PiB").slope, 100.5f);
    EXPECT_EQ(params.at("PiB").intercept, -94.6f);
    EXPECT_EQ(params.at("FBP").slope, 175.4f);
    EXPECT_EQ(params.at("FBP").intercept, -182.3f);  // not a number: the default
}

}  // namespace
