/*
 * Checks that the shared service frame can carry a module that has no batch mode, chooses its own
 * normalization form and prints its own result block. The small service defined here plugs into
 * the frame through its type, so the frame finds the label, normalization choice, image step and
 * printing in it at compile time. A run goes from the options through a recorded normalization
 * request and a saved image to a fixed result, which makes the whole console text predictable. A
 * second test checks the labelled result blocks directly.
 */
#include "metrics/abetaload/AbetaLoadService.h"
#include "metrics/shared/ConfiguredMetricServiceFrame.h"
#include "metrics/shared/ResultBlock.h"

#include "metrics/ServiceFixture.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace Pipeline::Metrics;

// A record without batch fields, as a module that processes one image per
// run has it, with an option of its own.
struct SingleImageOptions {
    std::string inputPath;
    std::string outputPath;
    std::string configPath = "config.toml";
    bool debug = false;
    bool skipNormalization = false;
    bool iterative = false;
    bool manualFov = false;
    std::string tracer;
};

// Both outcomes of the trait are fixed at compile time: a record without batch fields must not be
// taken for a batch module, and one with them must be.
static_assert(!Shared::RunsBatches<SingleImageOptions>::value);
static_assert(Shared::RunsBatches<AbetaLoad::AbetaLoadCLIOptions>::value);

// A module asking for the ADNI PET Core form with a tracer, whose block puts
// its main value before the entries.
class SingleImageService : public Shared::ConfiguredMetricServiceFrame<SingleImageService, SingleImageOptions> {
public:
    static constexpr const char* kLabel = "single";

    SingleImageService(std::shared_ptr<IConfiguration> configuration_,
                       std::shared_ptr<Pipeline::ISpatialNormalizationService> normalization_,
                       std::shared_ptr<Pipeline::IFileService> files_)
        : ConfiguredMetricServiceFrame(std::move(configuration_), std::move(normalization_), std::move(files_),
                                       "SingleImageService requires configuration, normalization, and file services")
    {}

    // Hides the frame's function of the same name instead of overriding a virtual one. It starts
    // from the frame's choice, so settings derived from the common options are kept, and then
    // changes only the form and the tracer.
    static Shared::NormalizationChoice normalizationChoice(const SingleImageOptions& options)
    {
        Shared::NormalizationChoice choice = MetricServiceFrame::normalizationChoice(options);
        choice.adniPetCore = true;
        choice.tracer = options.tracer;
        return choice;
    }

    MetricResult executeForImage(const SingleImageOptions& options, const std::string& inputPath,
                                 const std::string& outputPath, const std::string& debugBase) const
    {
        // Normalizing and saving come first, as in a real module. The result after it is constant,
        // with B placed before A so that the test can see the order in which entries are printed.
        normalizeAndSave(options, inputPath, outputPath, debugBase);
        return {"Single", 0.25, {{"B", 2.0f}, {"A", 1.5f}}};
    }

    static void logMetricResult(const MetricResult& result)
    {
        Shared::printResultHead("\n=== Single Results ===", result);
        std::cout << "Score: " << result.value << std::endl;
        Shared::printResultEntries(result);
    }
};

TEST(MetricFrameExtensionsTest, SingleImageModuleWithItsOwnNormalizationForm)
{
    MetricsTest::ServiceFixture fixture(3.0f, 2.0f, {}, "whole_cerebral");
    SingleImageService service(fixture.configuration, fixture.normalization, fixture.files);
    SingleImageOptions options;
    options.inputPath = "in.nii";
    // The folder made does not exist yet; the run has to create it before the image is saved.
    options.outputPath = fixture.dir.file("made/out.nii");
    options.tracer = "tau";
    // Debugging makes the request carry a prefix, expected below as the output path without its
    // extension: made/out.nii gives made/out.
    options.debug = true;

    testing::internal::CaptureStdout();
    EXPECT_EQ(service.run(options, "RIDIzove single", *fixture.configuration), 0);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "[single] Starting processing: RIDIzove single\n"
                   "\n[single] Spatial normalization complete. Normalized image saved to " +
                       options.outputPath +
                       "\n\n=== Single Results ===\nMetric: Single\nScore: 0.25\n  A: 1.5\n  B: 2\n"
                       "[single] Processing completed successfully.\n");
    // Must stop the test when there is no request, because the next line reads the first element.
    ASSERT_EQ(fixture.normalization->requests.size(), 1u);
    const auto& request = fixture.normalization->requests[0];
    EXPECT_TRUE(request.adniPetCore);
    EXPECT_EQ(request.tracer, "tau");
    EXPECT_EQ(request.debugPrefix, fixture.dir.file("made/out"));
    EXPECT_TRUE(std::filesystem::is_directory(fixture.dir.file("made")));
    ASSERT_EQ(fixture.files->saved.size(), 1u);
}

TEST(MetricFrameExtensionsTest, LabelledResultBlocks)
{
    // The entries are passed with NS first, yet the block must list Abeta_load first. The main
    // value 0.5 is then repeated on a labelled line of its own.
    const MetricResult result{"AbetaLoad", 0.5, {{"NS", 1.25f}, {"Abeta_load", 0.5f}}};
    testing::internal::CaptureStdout();
    AbetaLoad::AbetaLoadService::logMetricResult(result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n=== AbetaLoad Results ===\nMetric: AbetaLoad\n"
                                                      "  Abeta_load: 0.5\n  NS: 1.25\n"
                                                      "  Abeta_load (SUVr field): 0.5\n");
    testing::internal::CaptureStdout();
    // With a null label the line for the main value is left out, so 1234567 must not appear
    // anywhere.
    Shared::printLabelledResultBlock("\n=== X ===", {"X", 1234567.0, {}}, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n=== X ===\nMetric: X\n");
}

}  // namespace
