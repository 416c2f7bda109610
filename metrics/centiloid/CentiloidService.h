/*
 * Declares the service behind the "centiloid" command, which turns one input image into a single
 * MetricResult. It derives from ScaleMetricServiceFrame and passes its own type as a template
 * argument, so the frame can reach the label, executeForImage and logMetricResult without virtual
 * calls.
 */
#pragma once

#include "core/MetricResult.h"
#include "metrics/centiloid/CentiloidCLIOptions.h"
#include "metrics/shared/ScaleMetricServiceFrame.h"

#include <memory>
#include <string>

namespace Pipeline::Metrics::Centiloid {

// "centiloid": the SUVr of the configured cortical target over the whole
// cerebellum, mapped onto the Centiloid scale of five amyloid tracers.
class CentiloidService : public Shared::ScaleMetricServiceFrame<CentiloidService, CentiloidCLIOptions> {
public:
    // Also the name under which the module is registered and the command is created, so changing
    // it changes what users type.
    static constexpr const char* kLabel = "centiloid";
    static constexpr const char* kOutputSuffix = "_centiloid.nii";

    // Ownership of the three services is shared, and the pointers are moved on to the frame
    // together with the text that names what this service depends on.
    CentiloidService(std::shared_ptr<IConfiguration> configuration_,
                     std::shared_ptr<ISpatialNormalizationService> normalizationService_,
                     std::shared_ptr<IFileService> fileService_)
        : ScaleMetricServiceFrame(std::move(configuration_), std::move(normalizationService_), std::move(fileService_),
                                  "CentiloidService requires configuration, normalization, and file services")
    {}

    MetricResult executeForImage(const CentiloidCLIOptions& options, const std::string& inputPath,
                                 const std::string& outputPath, const std::string& debugBase) const;

    static void logMetricResult(const MetricResult& result, bool includeSuvr);
};

}  // namespace Pipeline::Metrics::Centiloid
