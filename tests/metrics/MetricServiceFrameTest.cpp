/*
 * Pins the behaviour the metric services share around their calculations: refusing null
 * collaborators, building a normalization request from command-line options, stopping on bad
 * options, and printing a result. The services run against fakes, so a test calls a service and
 * then reads what the normalization fake recorded, what reached stdout or stderr, or which
 * exception came out. No real normalization takes place. Where a run needs mask files and
 * configuration keys, a fixture supplies them in a temporary directory.
 */
#include "metrics/abetaindex/AbetaIndexService.h"
#include "metrics/abetaload/AbetaLoadService.h"
#include "metrics/centaur/CenTauRService.h"
#include "metrics/centaurz/CentaurzService.h"
#include "metrics/centiloid/CentiloidService.h"
#include "metrics/fillstates/FillStatesService.h"
#include "metrics/suvr/SUVrService.h"

#include "metrics/ServiceFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using namespace Pipeline::Metrics;

TEST(MetricServiceFrameTest, ConstructorsRefuseMissingServices)
{
    const auto configuration = std::make_shared<MetricsTest::FakeConfiguration>();
    // The service pointer is non-null and only the image inside it is null, so this still counts
    // as a present service.
    const auto normalization = std::make_shared<MetricsTest::FakeNormalizationService>(nullptr);
    const auto files = std::make_shared<MetricsTest::RecordingFileService>();
    using Make = std::function<void(bool, bool, bool)>;
    // Both branches take the type of the passed shared_ptr, so a dropped service arrives as an
    // empty pointer of the right type.
    const auto pick = [](bool keep, auto pointer) { return keep ? pointer : nullptr; };
    // Each message is both the exact exception text expected and the trace label, and its leading
    // class name drives the SUVr exception in the loop below.
    const std::pair<Make, std::string> cases[] = {
        {[&](bool c, bool n, bool f) {
             Centiloid::CentiloidService(pick(c, configuration), pick(n, normalization), pick(f, files));
         },
         "CentiloidService requires configuration, normalization, and file services"},
        {[&](bool c, bool n, bool f) {
             Centaur::CenTauRService(pick(c, configuration), pick(n, normalization), pick(f, files));
         },
         "CenTauRService requires configuration, normalization, and file services"},
        {[&](bool c, bool n, bool f) {
             Centaurz::CentaurzService(pick(c, configuration), pick(n, normalization), pick(f, files));
         },
         "CentaurzService requires configuration, normalization, and file services"},
        {[&](bool c, bool n, bool f) {
             FillStates::FillStatesService(pick(c, configuration), pick(n, normalization), pick(f, files));
         },
         "FillStatesService requires configuration, normalization, and file services"},
        {[&](bool c, bool n, bool f) {
             AbetaIndex::AbetaIndexService(pick(c, configuration), pick(n, normalization), pick(f, files));
         },
         "AbetaIndexService requires configuration, normalization, and file services"},
        {[&](bool c, bool n, bool f) {
             AbetaLoad::AbetaLoadService(pick(c, configuration), pick(n, normalization), pick(f, files));
         },
         "AbetaLoadService requires configuration, normalization, and file services"},
        {[&](bool, bool n, bool f) { SUVr::SUVrService(pick(n, normalization), pick(f, files)); },
         "SUVrService requires normalization and file services"},
    };
    for (const auto& [make, message] : cases) {
        SCOPED_TRACE(message);
        // The complete set must construct first; otherwise a constructor that always threw would
        // satisfy the refusals below.
        EXPECT_NO_THROW(make(true, true, true));
        // Each row drops exactly one service, in the order configuration, normalization, files, so
        // a check that misses one of them shows up by itself.
        const bool missing[][3] = {{false, true, true}, {true, false, true}, {true, true, false}};
        for (const auto& m : missing) {
            // rfind with position 0 is a prefix test. For SUVr the row {false, true, true} drops
            // nothing, since its lambda ignores the first flag, and the constructor would rightly
            // succeed.
            if (message.rfind("SUVrService", 0) == 0 && !m[0]) {
                continue;  // holds no configuration
            }
            try {
                make(m[0], m[1], m[2]);
                // Records the failure without throwing, so the remaining rows and services are
                // still tried.
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& error) {
                EXPECT_EQ(error.what(), message);
            }
        }
    }
}

// The request carries the record's flags, the debug prefix only in debug
// mode, and the fixed iteration cap and threshold.
TEST(MetricServiceFrameTest, NormalizationRequestFromTheRecord)
{
    // The fixture stores the mask paths under "masks.centiloid_voi" and "masks.whole_cerebral";
    // the run needs both to get through its calculation after normalization.
    MetricsTest::ServiceFixture fixture(3.0f, 2.0f, {"centiloid_voi"}, "whole_cerebral");
    Centiloid::CentiloidService service(fixture.configuration, fixture.normalization, fixture.files);
    Centiloid::CentiloidCLIOptions plain;
    Centiloid::CentiloidCLIOptions flagged;
    flagged.skipNormalization = true;
    flagged.iterative = true;
    flagged.manualFov = true;
    flagged.debug = true;

    // The prefix "out/a" is passed although debug is off, which is what makes the empty
    // debugPrefix expected below meaningful.
    service.executeForImage(plain, "a.nii", "out/a.nii", "out/a");
    service.executeForImage(flagged, "b.nii", "out/b.nii", "out/b");

    // Must be an ASSERT: the lines below index both entries, and a shorter vector would be read
    // out of bounds.
    ASSERT_EQ(fixture.normalization->requests.size(), 2u);
    const auto& first = fixture.normalization->requests[0];
    EXPECT_EQ(first.inputPath, "a.nii");
    // Joined with OR under EXPECT_FALSE, this fails if even one flag is set; the AND under
    // EXPECT_TRUE further down fails if even one is lost.
    EXPECT_FALSE(first.skipNormalization || first.iterative || first.manualFov || first.debug);
    EXPECT_EQ(first.debugPrefix, "");
    const auto& second = fixture.normalization->requests[1];
    EXPECT_TRUE(second.skipNormalization && second.iterative && second.manualFov && second.debug);
    EXPECT_EQ(second.debugPrefix, "out/b");
    // These fields must not depend on the options, so the same values are expected for the plain
    // and the flagged run.
    for (const auto& request : fixture.normalization->requests) {
        EXPECT_FALSE(request.rigidOnly || request.adniPetCore);
        EXPECT_EQ(request.tracer, "");
        EXPECT_EQ(request.maxIterations, 5);
        EXPECT_EQ(request.convergenceThreshold, 2.0f);
        EXPECT_EQ(request.debugReporter, nullptr);
    }
}

TEST(MetricServiceFrameTest, SUVrRefusesEmptyMaskPathsBeforeAnything)
{
    MetricsTest::ServiceFixture fixture(3.0f, 2.0f, {}, "unused");
    SUVr::SUVrService service(fixture.normalization, fixture.files);
    SUVr::SUVrCLIOptions options;
    options.inputPath = "in.nii";
    options.outputPath = fixture.dir.file("never/out.nii");
    // Only the target mask is given and refMaskPath keeps its default, so one missing mask is
    // enough for the refusal.
    options.voiMaskPath = fixture.scene.voiMaskPath;

    // Capture has to start before run, because the message is compared as the whole of stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(service.run(options, "RIDIzove suvr", *fixture.configuration), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[suvr] Both --voi-mask and --ref-mask must be provided.\n");
    EXPECT_TRUE(fixture.normalization->requests.empty());
    // The folder "never" does not exist beforehand, so its absence shows that the refusal comes
    // before any output directory is created.
    EXPECT_FALSE(std::filesystem::exists(fixture.dir.file("never")));
}

TEST(MetricServiceFrameTest, SUVrResultBlock)
{
    testing::internal::CaptureStdout();
    // 1.1f is about 1.10000002 when widened to double, yet at six significant digits both stored
    // numbers print as 1.1.
    SUVr::SUVrService::logMetricResult({"SUVr", 1.1, {{"SUVr", 1.1f}}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n=== SUVr Results ===\nSUVr: 1.1\n");
}

}  // namespace
