/*
 * Measures the SUVr of a normalized image in two masks named in the options. The run is refused
 * early if a mask path is empty and otherwise goes to the shared frame; for an image, the
 * normalized result and both mask paths are handed to the calculator.
 */
#include "metrics/suvr/SUVrService.h"

#include "metrics/suvr/SUVrCalculator.h"

#include <itkImage.h>

#include <iostream>

namespace Pipeline::Metrics::SUVr {

SUVrService::SUVrService(std::shared_ptr<ISpatialNormalizationService> normalizationService_,
                         std::shared_ptr<IFileService> fileService_)
    : MetricServiceFrame(std::move(normalizationService_), std::move(fileService_))
{
    // Tests the members, since the parameters have been moved from and may be empty by now.
    requireServices(normalizationService && fileService, "SUVrService requires normalization and file services");
}

int SUVrService::run(SUVrCLIOptions options, const std::string& commandLine, const IConfiguration& configuration)
{
    if (options.voiMaskPath.empty() || options.refMaskPath.empty()) {
        std::cerr << "[suvr] Both --voi-mask and --ref-mask must be provided." << std::endl;
        return 1;
    }
    // The qualified name reaches the frame's version, which this method hides; a plain run(...)
    // would call itself without end.
    return MetricServiceFrame::run(std::move(options), commandLine, configuration);
}

std::vector<Common::fs::RunFile> SUVrService::inputFiles(const SUVrCLIOptions& options)
{
    std::vector<Common::fs::RunFile> files = MetricServiceFrame::inputFiles(options);
    // The masks join the frame's own list, each with a description of its role.
    files.push_back({"VOI mask path", options.voiMaskPath});
    files.push_back({"reference mask path", options.refMaskPath});
    return files;
}

MetricResult SUVrService::executeForImage(const SUVrCLIOptions& options, const std::string& inputPath,
                                          const std::string& outputPath, const std::string& debugBase) const
{
    SUVrCalculator::Input input;
    input.image = normalizeAndSave(options, inputPath, outputPath, debugBase);
    input.voiMaskPath = options.voiMaskPath;
    input.refMaskPath = options.refMaskPath;
    return SUVrCalculator().calculate(input);
}

void SUVrService::logMetricResult(const MetricResult& result)
{
    std::cout << "\n=== SUVr Results ===" << std::endl;
    // Prints the main value only; the entries in result.values are not shown.
    std::cout << result.name << ": " << result.value << std::endl;
}

}  // namespace Pipeline::Metrics::SUVr
