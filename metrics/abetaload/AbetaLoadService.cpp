/*
 * Runs the metric for one image: the inherited normalization step yields the image, and a
 * calculator made for that call fits it.
 */
#include "metrics/abetaload/AbetaLoadService.h"

#include "metrics/abetaload/AbetaLoadCalculator.h"
#include "metrics/shared/ResultBlock.h"

#include <itkImage.h>

namespace Pipeline::Metrics::AbetaLoad {

MetricResult AbetaLoadService::executeForImage(const AbetaLoadCLIOptions& options, const std::string& inputPath,
                                               const std::string& outputPath, const std::string& debugBase) const
{
    const Common::FloatImagePointer normalized = normalizeAndSave(options, inputPath, outputPath, debugBase);
    // The calculator is a temporary built on the service's shared configuration, so image-specific
    // state in it ends with the call.
    return AbetaLoadCalculator(configuration).calculate(normalized);
}

void AbetaLoadService::logMetricResult(const MetricResult& result)
{
    Shared::printLabelledResultBlock("\n=== AbetaLoad Results ===", result, "Abeta_load (SUVr field)");
}

}  // namespace Pipeline::Metrics::AbetaLoad
