/*
 * Checks when AbetaIndexService refuses a configuration and how it prints a result. Each case
 * builds a configuration that should pass, spoils or varies one setting, and runs one image
 * through the service with a fake normalization and a recording file service. What those two
 * recorded tells whether the run stopped before any work was done or went past the checks. The
 * printed block is tested separately, through captured standard output.
 */
#include "metrics/abetaindex/AbetaIndexService.h"

#include "config/Configuration.h"
#include "metrics/MetricServiceFakes.h"
#include "metrics/TwoGridScene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using Pipeline::Metrics::AbetaIndex::AbetaIndexCLIOptions;
using Pipeline::Metrics::AbetaIndex::AbetaIndexService;

const std::string kNotEnabled =
    "AbetaIndex is not enabled for the current config. Use the standard config.toml with abetaindex settings; "
    "fast_and_acc is not supported.";
// Given when a template key is empty; a key that names something other than an existing file gives
// kFilesMissing instead.
const std::string kKeysMissing =
    "AbetaIndex templates are missing from the current config. Expected templates.abeta_index_mean/pc1/pc2.";
const std::string kFilesMissing =
    "AbetaIndex template files are missing for the active configuration. Please ensure the selected config defines "
    "templates.abeta_index_mean/pc1/pc2 and that the referenced files exist.";

// The configuration checks come first in every image's step: a failing one
// leaves the image unnormalized and unsaved. The settings start from the
// kit's templates (paths relative to the executable's directory).
TEST(AbetaIndexServiceTest, ConfigurationChecksComeBeforeTheNormalization)
{
    struct Case {
        const char* name;
        std::function<void(Configuration&)> arrange;
        std::string message;  // empty: the checks pass
    };
    // The accepted spellings vary in letter case and include 1 and Yes, but "on" counts as
    // disabled. The directory case shows that a path which merely exists is not enough: it has to
    // be a file.
    const Case cases[] = {
        {"built-in settings only", [](Configuration& c) { c.setString("abetaindex.enabled", "false"); }, kNotEnabled},
        {"enabled = on", [](Configuration& c) { c.setString("abetaindex.enabled", "on"); }, kNotEnabled},
        {"enabled = TRUE", [](Configuration& c) { c.setString("abetaindex.enabled", "TRUE"); }, ""},
        {"enabled = 1", [](Configuration& c) { c.setString("abetaindex.enabled", "1"); }, ""},
        {"enabled = Yes", [](Configuration& c) { c.setString("abetaindex.enabled", "Yes"); }, ""},
        {"PC1 key empty", [](Configuration& c) { c.setString("templates.abeta_index_pc1", ""); }, kKeysMissing},
        {"mean file missing", [](Configuration& c) { c.setString("templates.abeta_index_mean", "assets/none.nii.gz"); },
         kFilesMissing},
        {"PC2 path a directory", [](Configuration& c) { c.setString("templates.abeta_index_pc2", "assets"); },
         kFilesMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new configuration for each case keeps one case's change from reaching the next.
        auto configuration = std::make_shared<Configuration>();
        configuration->setString("abetaindex.enabled", "true");
        for (const char* kind : {"mean", "pc1", "pc2"}) {
            configuration->setString(std::string("templates.abeta_index_") + kind,
                                     std::string("assets/nii/abeta_index/AV45_") + kind + ".nii.gz");
        }
        c.arrange(*configuration);
        // Both fakes are held here as well as by the service, so their records can be read after
        // the call.
        auto normalization = std::make_shared<MetricsTest::FakeNormalizationService>(
            MetricsTest::onImageGrid([](double, double, double) { return 1.0f; }));
        auto files = std::make_shared<MetricsTest::RecordingFileService>();
        const AbetaIndexService service(configuration, normalization, files);

        std::string message;
        // A std::runtime_error is kept as text for the comparison below; an exception of another
        // type leaves the test body and fails the test.
        try {
            service.executeForImage(AbetaIndexCLIOptions{}, "in.nii", "out.nii", "");
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        // Passing the checks is proved by one normalization request and one saved image. The
        // calculation that follows may still throw, so its message is only required not to be
        // kNotEnabled.
        if (c.message.empty()) {
            EXPECT_EQ(normalization->requests.size(), 1u);
            EXPECT_EQ(files->saved.size(), 1u);
            EXPECT_NE(message, kNotEnabled);
        } else {
            EXPECT_EQ(message, c.message);
            EXPECT_TRUE(normalization->requests.empty());
            EXPECT_TRUE(files->saved.empty());
        }
    }
}

TEST(AbetaIndexServiceTest, ResultBlock)
{
    testing::internal::CaptureStdout();
    // The value appears twice in the block: first from the map under its key AV45, then under the
    // metric's own name. -0.5 is exact in both float and double, so the text holds no rounding
    // digits.
    AbetaIndexService::logMetricResult({"AbetaIndex", -0.5, {{"AV45", -0.5f}}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n=== AbetaIndex Results ===\nMetric: AbetaIndex\n  AV45: -0.5\n  AbetaIndex: -0.5\n");
}

}  // namespace
