#pragma once

#include "core/MetricResult.h"
#include "metrics/shared/MetricServiceFrame.h"
#include "metrics/suvr/SUVrCLIOptions.h"

#include <memory>
#include <string>
#include <vector>

namespace Pipeline::Metrics::SUVr {

// "suvr": the SUVr of a normalized image in two masks given on the command
// line.
class SUVrService : public Shared::MetricServiceFrame<SUVrService, SUVrCLIOptions> {
public:
    static constexpr const char* kLabel = "suvr";
    static constexpr const char* kOutputSuffix = "_suvr.nii";

    SUVrService(std::shared_ptr<ISpatialNormalizationService> normalizationService_,
                std::shared_ptr<IFileService> fileService_);

    // Refuses empty mask paths before anything else happens.
    int run(SUVrCLIOptions options, const std::string& commandLine, const IConfiguration& configuration);

    // The input image, the configuration and the two masks.
    static std::vector<Common::fs::RunFile> inputFiles(const SUVrCLIOptions& options);

    MetricResult executeForImage(const SUVrCLIOptions& options, const std::string& inputPath,
                                 const std::string& outputPath, const std::string& debugBase) const;

    static void logMetricResult(const MetricResult& result);
    static void printResult(const SUVrCLIOptions&, const MetricResult& result) { logMetricResult(result); }
};

}  // namespace Pipeline::Metrics::SUVr
