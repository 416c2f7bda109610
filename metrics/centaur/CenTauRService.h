/*
 * Declares the service behind the "centaur" command, which turns one input image into a single
 * MetricResult. It derives from ScaleMetricServiceFrame and passes its own type as a template
 * argument, so the frame can reach the label, executeForImage and logMetricResult without virtual
 * calls.
 */
#pragma once

#include "core/MetricResult.h"
#include "metrics/centaur/CenTauRCLIOptions.h"
#include "metrics/shared/ScaleMetricServiceFrame.h"

#include <memory>
#include <string>

namespace Pipeline::Metrics::Centaur {

// "centaur": one SUVr in the CenTauR region mapped onto the CenTauR scale of
// five tau tracers (baseline 0, maximum 100).
class CenTauRService : public Shared::ScaleMetricServiceFrame<CenTauRService, CenTauRCLIOptions> {
public:
    static constexpr const char* kLabel = "centaur";
    static constexpr const char* kOutputSuffix = "_centaur_refactor.nii";

    // Ownership of the three services is shared, and the pointers are moved on to the frame
    // together with the text that names what this service depends on.
    CenTauRService(std::shared_ptr<IConfiguration> configuration_,
                   std::shared_ptr<ISpatialNormalizationService> normalizationService_,
                   std::shared_ptr<IFileService> fileService_)
        : ScaleMetricServiceFrame(std::move(configuration_), std::move(normalizationService_), std::move(fileService_),
                                  "CenTauRService requires configuration, normalization, and file services")
    {}

    MetricResult executeForImage(const CenTauRCLIOptions& options, const std::string& inputPath,
                                 const std::string& outputPath, const std::string& debugBase) const;

    // Static, so the printed block depends on the result and the flag alone, not on a service
    // instance.
    static void logMetricResult(const MetricResult& result, bool includeSuvr);
};

}  // namespace Pipeline::Metrics::Centaur
