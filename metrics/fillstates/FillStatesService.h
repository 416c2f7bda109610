#pragma once

#include "core/MetricResult.h"
#include "metrics/fillstates/FillStatesCLIOptions.h"
#include "metrics/shared/ScaleMetricServiceFrame.h"

#include <memory>
#include <string>
#include <vector>

namespace Pipeline::Metrics::FillStates {

// "fillstates": the fill-states fraction of the normalized image for one
// tracer, with the map of its marked voxels saved beside the output image.
class FillStatesService : public Shared::ScaleMetricServiceFrame<FillStatesService, FillStatesCLIOptions> {
public:
    static constexpr const char* kLabel = "fillstates";

    FillStatesService(std::shared_ptr<IConfiguration> configuration_,
                      std::shared_ptr<ISpatialNormalizationService> normalizationService_,
                      std::shared_ptr<IFileService> fileService_)
        : ScaleMetricServiceFrame(std::move(configuration_), std::move(normalizationService_), std::move(fileService_),
                                  "FillStatesService requires configuration, normalization, and file services")
    {}

    // The map's path: the output path with "_fill_states_map" before its
    // extension (".nii.gz" counts as one: out/a.nii.gz gives
    // out/a_fill_states_map.nii.gz); empty for an empty output path.
    static std::string buildMaskOutputPath(const std::string& outputPath);

    // The output image, then the map.
    static std::vector<Common::fs::RunFile> outputFiles(const FillStatesCLIOptions& options);

    MetricResult executeForImage(const FillStatesCLIOptions& options, const std::string& inputPath,
                                 const std::string& outputPath, const std::string& debugBase) const;

    static void logMetricResult(const MetricResult& result, bool includeSuvr);
};

}  // namespace Pipeline::Metrics::FillStates
