#pragma once

#include "core/MetricResult.h"
#include "core/MetricRunResult.h"
#include "metrics/centaurz/CentaurzCLIOptions.h"
#include "metrics/shared/ScaleMetricServiceFrame.h"

#include <memory>
#include <string>

namespace Pipeline::Metrics::Centaurz {

// "centaurz": the SUVr of the CenTauR region mapped onto the CenTauRz scale
// of six tau tracers and, on request, the same for four sub-regions.
class CentaurzService : public Shared::ScaleMetricServiceFrame<CentaurzService, CentaurzCLIOptions> {
public:
    static constexpr const char* kLabel = "centaurz";
    static constexpr const char* kOutputSuffix = "_centaurz_refactor.nii";

    CentaurzService(std::shared_ptr<IConfiguration> configuration_,
                    std::shared_ptr<ISpatialNormalizationService> normalizationService_,
                    std::shared_ptr<IFileService> fileService_)
        : ScaleMetricServiceFrame(std::move(configuration_), std::move(normalizationService_), std::move(fileService_),
                                  "CentaurzService requires configuration, normalization, and file services")
    {}

    Shared::MetricRunResult executeForImage(const CentaurzCLIOptions& options, const std::string& inputPath,
                                            const std::string& outputPath, const std::string& debugBase) const;

    // A sub-region's block always ends with its SUVr; the whole region's only
    // when asked.
    static void logMetricResult(const MetricResult& result, bool includeSuvr);
};

}  // namespace Pipeline::Metrics::Centaurz
