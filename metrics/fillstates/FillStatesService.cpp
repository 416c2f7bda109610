/*
 * Normalizes one image, measures it with the fill-states calculator and writes the map beside the
 * normalized image. The frame's process hook calls executeForImage, while outputFiles tells a
 * single run beforehand which paths it will write. Both get the map's path from
 * buildMaskOutputPath, so the path checked is the path written.
 */
#include "metrics/fillstates/FillStatesService.h"

#include "common/UserMessage.h"

#include "common/Filesystem.h"
#include "common/NiftiIO.h"
#include "common/PathUtils.h"
#include "metrics/fillstates/FillStatesCalculator.h"
#include "metrics/shared/ResultBlock.h"

#include <itkImage.h>

#include <iostream>

namespace Pipeline::Metrics::FillStates {

std::string FillStatesService::buildMaskOutputPath(const std::string& outputPath)
{
    return outputPath.empty() ? std::string() : Common::path::addSuffix(outputPath, "_fill_states_map");
}

std::vector<Common::fs::RunFile> FillStatesService::outputFiles(const FillStatesCLIOptions& options)
{
    std::vector<Common::fs::RunFile> files = ScaleMetricServiceFrame::outputFiles(options);
    files.push_back({"fill-states map path", buildMaskOutputPath(options.outputPath)});
    return files;
}

MetricResult FillStatesService::executeForImage(const FillStatesCLIOptions& options, const std::string& inputPath,
                                                const std::string& outputPath, const std::string& debugBase) const
{
    const Common::FloatImagePointer normalized = normalizeAndSave(options, inputPath, outputPath, debugBase);
    // A new calculator for each call keeps the tracer and last mask of one image from reaching the
    // next one in a batch.
    FillStatesCalculator calculator(configuration);
    calculator.setTracer(options.tracer);
    MetricResult result = calculator.calculate(normalized);

    const std::string mapPath = buildMaskOutputPath(outputPath);
    const Common::FloatImagePointer map = calculator.getLastMaskImage();
    // A null map or an empty output path skips both the file and its console line; the metric
    // result is returned either way.
    if (map.IsNotNull() && !mapPath.empty()) {
        Common::fs::ensureParentDirectory(mapPath);
        Common::nifti::saveImage(map, mapPath);
        std::cout << "[" << kLabel << "] Fill-states mask saved to " << Common::errors::escapeControlCharacters(mapPath)
                  << std::endl;
    }
    return result;
}

void FillStatesService::logMetricResult(const MetricResult& result, bool includeSuvr)
{
    Shared::printResultBlock("\n=== Refactor FillStates Results ===", result, includeSuvr);
}

}  // namespace Pipeline::Metrics::FillStates
