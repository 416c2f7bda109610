/*
 * Checks how tracer slopes and intercepts are gathered from a configuration and a built-in
 * coefficient table. Three configurations go through the same loader: one with no file loaded, one
 * from a file without tracer keys, and one from a file that sets a valid slope and an unreadable
 * intercept. The results are looked up by the table's tracer names.
 */
#include "metrics/shared/LinearTracerScale.h"

#include "config/Configuration.h"
#include "metrics/centiloid/CentiloidTracerCoefficients.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using Pipeline::Metrics::Centiloid::kCentiloidTracerCoefficients;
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
    // Stop here on a failed load, since the comparisons below would then say nothing about values
    // read from a file.
    ASSERT_TRUE(fromMasksFile.loadFromFile(masksOnly));
    Configuration fromSlopeFile;
    ASSERT_TRUE(fromSlopeFile.loadFromFile(oneSlope));

    for (const Configuration* configuration : {&builtIn, &fromMasksFile}) {
        const auto params =
            loadLinearTracerParameters(*configuration, "centiloid.tracers.", kCentiloidTracerCoefficients);
        ASSERT_EQ(params.size(), 5u);
        for (const auto& tracer : kCentiloidTracerCoefficients) {
            SCOPED_TRACE(tracer.name);
            EXPECT_EQ(params.at(tracer.name).slope, tracer.defaultSlope);
            EXPECT_EQ(params.at(tracer.name).intercept, tracer.defaultIntercept);
        }
    }

    const auto params = loadLinearTracerParameters(fromSlopeFile, "centiloid.tracers.", kCentiloidTracerCoefficients);
    // The file's section is written pib while the result is keyed PiB. Its slope comes from the
    // file, and the intercept the file omits stays at the table's -94.6.
    EXPECT_EQ(params.at("PiB").slope, 100.5f);
    EXPECT_EQ(params.at("PiB").intercept, -94.6f);
    EXPECT_EQ(params.at("FBP").slope, 175.4f);
    EXPECT_EQ(params.at("FBP").intercept, -182.3f);  // not a number: the default
}

}  // namespace
