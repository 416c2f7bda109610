/*
 * Declares the service on top of a shared frame that receives the service class and its options
 * type as template arguments. The frame holds the three collaborators and supplies the
 * normalization step; this class adds the label, the output suffix, the measurement and the
 * printing.
 */
#pragma once

#include "core/MetricResult.h"
#include "metrics/abetaload/AbetaLoadCLIOptions.h"
#include "metrics/shared/ConfiguredMetricServiceFrame.h"

#include <memory>
#include <string>

namespace Pipeline::Metrics::AbetaLoad {

// "abetaload": the Aβ load of the normalized image, fitted with the
// configured NS and K templates.
class AbetaLoadService : public Shared::ConfiguredMetricServiceFrame<AbetaLoadService, AbetaLoadCLIOptions> {
public:
    // Doubles as the key under which registerModule lists the metric, so a change here changes the
    // registration too.
    static constexpr const char* kLabel = "abetaload";
    static constexpr const char* kOutputSuffix = "_abetaload.nii";

    AbetaLoadService(std::shared_ptr<IConfiguration> configuration_,
                     std::shared_ptr<ISpatialNormalizationService> normalizationService_,
                     std::shared_ptr<IFileService> fileService_)
        : ConfiguredMetricServiceFrame(std::move(configuration_), std::move(normalizationService_),
                                       std::move(fileService_),
                                       "AbetaLoadService requires configuration, normalization, and file services")
    {}

    // Normalizes the input first and hands the resulting image straight to the calculator.
    MetricResult executeForImage(const AbetaLoadCLIOptions& options, const std::string& inputPath,
                                 const std::string& outputPath, const std::string& debugBase) const;

    static void logMetricResult(const MetricResult& result);
};

}  // namespace Pipeline::Metrics::AbetaLoad
