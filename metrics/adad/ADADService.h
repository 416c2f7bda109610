#pragma once

#include "core/MetricResult.h"
#include "metrics/adad/ADADCLIOptions.h"
#include "metrics/shared/ConfiguredMetricServiceFrame.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct DecoupledResult;

namespace Pipeline::Metrics::ADAD {

// "adad": the image in ADNI PET Core form (scaled by its cerebellar grey
// matter) is fed to the decoupling models of the modality; the three maps are
// written beside it and the ADAD score, the AD probability and one calibrated
// value per configured tracer make the result.
class ADADService : public Shared::ConfiguredMetricServiceFrame<ADADService, ADADCLIOptions> {
public:
    static constexpr const char* kLabel = "adad";

    ADADService(std::shared_ptr<IConfiguration> configuration_,
                std::shared_ptr<ISpatialNormalizationService> normalizationService_,
                std::shared_ptr<IFileService> fileService_)
        : ConfiguredMetricServiceFrame(std::move(configuration_), std::move(normalizationService_),
                                       std::move(fileService_),
                                       "ADADService requires configuration, normalization, and file services")
    {}

    MetricResult executeForImage(const ADADCLIOptions& options, const std::string& inputPath,
                                 const std::string& outputPath, const std::string& debugBase) const;

    // "tau" for any letter case of tau; "abeta" for everything else.
    static std::string normalizeModality(const std::string& modality);

    // Slope and intercept per tracer from adad_<modality>.tracers.<tracer>.slope
    // and .intercept; a field not given stays 0, a value that is no number is
    // skipped.
    std::map<std::string, std::pair<float, float>> loadTracerCoefficients(const std::string& modality) const;

    // slope * score + intercept per configured tracer ("ADAD_score" without
    // any), then "AD_probability" = 100 * the AD probability.
    std::map<std::string, float> buildTracerValues(const std::string& modality, const DecoupledResult& result) const;

    static void logMetricResult(const MetricResult& result, const std::string& modality);

    static void printResult(const ADADCLIOptions& options, const MetricResult& result)
    {
        logMetricResult(result, options.modality);
    }

    // The ADNI PET Core form, scaled for the modality's tracer.
    static Shared::NormalizationChoice normalizationChoice(const ADADCLIOptions& options);

    // The output image, then its three maps.
    static std::vector<Common::fs::RunFile> outputFiles(const ADADCLIOptions& options);
};

}  // namespace Pipeline::Metrics::ADAD
