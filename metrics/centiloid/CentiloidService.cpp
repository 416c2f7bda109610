/*
 * Runs the Centiloid measurement for one image: it normalizes the image, fills a calculator input
 * with mask paths and tracer parameters from the configuration, and returns the calculator's
 * single result. Printing is a separate static step that works from that result alone.
 */
#include "metrics/centiloid/CentiloidService.h"

#include "config/IConfiguration.h"
#include "metrics/centiloid/CentiloidCalculator.h"
#include "metrics/centiloid/CentiloidTracerCoefficients.h"
#include "metrics/shared/ResultBlock.h"

#include <itkImage.h>

namespace Pipeline::Metrics::Centiloid {

MetricResult CentiloidService::executeForImage(const CentiloidCLIOptions& options, const std::string& inputPath,
                                               const std::string& outputPath, const std::string& debugBase) const
{
    CentiloidCalculator::Input input;
    // The calculator works on the normalized image returned here, not on the file at inputPath.
    input.image = normalizeAndSave(options, inputPath, outputPath, debugBase);
    input.voiMaskPath = configuration->getMaskPath("centiloid_voi");
    input.refMaskPath = configuration->getMaskPath("whole_cerebral");
    // The published coefficients stay in force for every key a configuration
    // file leaves out.
    input.tracerParams =
        Shared::loadLinearTracerParameters(*configuration, "centiloid.tracers.", kCentiloidTracerCoefficients);
    // A temporary is enough because the calculator keeps nothing between calls.
    return CentiloidCalculator().calculate(input);
}

void CentiloidService::logMetricResult(const MetricResult& result, bool includeSuvr)
{
    Shared::printResultBlock("\n=== Centiloid Results ===", result, includeSuvr);
}

}  // namespace Pipeline::Metrics::Centiloid
