#pragma once

#include "core/MetricResult.h"
#include "metrics/abetaindex/AbetaIndexCLIOptions.h"
#include "metrics/shared/ConfiguredMetricServiceFrame.h"

#include <memory>
#include <string>

namespace Pipeline::Metrics::AbetaIndex {

// "abetaindex": the Aβ index of the normalized image against the configured
// AV45 mean, PC1 and PC2 templates. It runs only with a configuration that
// enables it and names the templates; that is checked for every image before
// anything is normalized or written.
class AbetaIndexService : public Shared::ConfiguredMetricServiceFrame<AbetaIndexService, AbetaIndexCLIOptions> {
public:
    static constexpr const char* kLabel = "abetaindex";
    static constexpr const char* kOutputSuffix = "_abetaindex.nii";

    AbetaIndexService(std::shared_ptr<IConfiguration> configuration_,
                      std::shared_ptr<ISpatialNormalizationService> normalizationService_,
                      std::shared_ptr<IFileService> fileService_)
        : ConfiguredMetricServiceFrame(std::move(configuration_), std::move(normalizationService_),
                                       std::move(fileService_),
                                       "AbetaIndexService requires configuration, normalization, and file services")
    {}

    MetricResult executeForImage(const AbetaIndexCLIOptions& options, const std::string& inputPath,
                                 const std::string& outputPath, const std::string& debugBase) const;

    static void logMetricResult(const MetricResult& result);

private:
    void requireConfiguration() const;
};

}  // namespace Pipeline::Metrics::AbetaIndex
