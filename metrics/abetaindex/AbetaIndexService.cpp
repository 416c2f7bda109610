/*
 * Runs the index for one image: it checks the configuration, normalizes the image, collects the
 * template paths and tracer, and passes them to the calculator. The calculator is created anew for
 * each image, so nothing carries over between images except the configuration and services held by
 * the object. Problems are raised as exceptions for the caller to report.
 */
#include "metrics/abetaindex/AbetaIndexService.h"

#include "config/IConfiguration.h"
#include "metrics/abetaindex/AbetaIndexCalculator.h"
#include "metrics/shared/ResultBlock.h"

#include <itkImage.h>

#include <filesystem>
#include <stdexcept>

namespace Pipeline::Metrics::AbetaIndex {
namespace {

// The order matters: executeForImage picks the mean, PC1 and PC2 paths by index.
const char* const kTemplateNames[] = {"abeta_index_mean", "abeta_index_pc1", "abeta_index_pc2"};

}  // namespace

void AbetaIndexService::requireConfiguration() const
{
    // A missing key counts as disabled, so a configuration has to opt in.
    if (!configuration->getBool("abetaindex.enabled", false)) {
        throw std::runtime_error("AbetaIndex is not enabled for the current config. Use the standard config.toml "
                                 "with abetaindex settings; fast_and_acc is not supported.");
    }
    // Goes through all names before a path is looked up, so an unset template gets its own message
    // instead of the one for a missing file.
    for (const char* name : kTemplateNames) {
        if (configuration->getString(std::string("templates.") + name, "").empty()) {
            throw std::runtime_error("AbetaIndex templates are missing from the current config. Expected "
                                     "templates.abeta_index_mean/pc1/pc2.");
        }
    }
    for (const char* name : kTemplateNames) {
        // A directory at the configured path fails here as well, not just a missing file.
        if (!std::filesystem::is_regular_file(configuration->getTemplatePath(name))) {
            throw std::runtime_error("AbetaIndex template files are missing for the active configuration. Please "
                                     "ensure the selected config defines templates.abeta_index_mean/pc1/pc2 and "
                                     "that the referenced files exist.");
        }
    }
}

MetricResult AbetaIndexService::executeForImage(const AbetaIndexCLIOptions& options, const std::string& inputPath,
                                                const std::string& outputPath, const std::string& debugBase) const
{
    requireConfiguration();
    AbetaIndexCalculator::Input input;
    input.image = normalizeAndSave(options, inputPath, outputPath, debugBase);
    input.meanTemplatePath = configuration->getTemplatePath(kTemplateNames[0]);
    input.pc1TemplatePath = configuration->getTemplatePath(kTemplateNames[1]);
    input.pc2TemplatePath = configuration->getTemplatePath(kTemplateNames[2]);
    // Defaults to AV45 when unset. Any other tracer is refused by the calculator, which happens
    // only after the normalization has run.
    input.tracer = configuration->getString("abetaindex.tracer", "AV45");
    return AbetaIndexCalculator().calculate(input);
}

void AbetaIndexService::logMetricResult(const MetricResult& result)
{
    Shared::printLabelledResultBlock("\n=== AbetaIndex Results ===", result, "AbetaIndex");
}

}  // namespace Pipeline::Metrics::AbetaIndex
