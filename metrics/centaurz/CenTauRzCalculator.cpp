/*
 * Measures SUVr for a target region over a reference mask and has the linear tracer scales applied
 * to it. Both public entry points check their input first and then go through calculateRegion, so
 * the whole region and the sub-regions are computed in the same way. The calculator holds no
 * state; everything it needs arrives in the Input.
 */
#include "metrics/centaurz/CenTauRzCalculator.h"

#include "metrics/suvr/SUVrCalculator.h"

#include "metrics/shared/CalculatorChecks.h"

#include <itkImage.h>

#include <stdexcept>

// Performs no checks of its own: a caller that comes here directly has to supply a valid image and
// mask paths, as calculate and calculateDetailedRegions do.
Pipeline::Metrics::MetricResult CenTauRzCalculator::calculateRegion(const std::string& name,
                                                                    Common::FloatImageConstPointer image,
                                                                    const std::string& voiMaskPath,
                                                                    const std::string& refMaskPath,
                                                                    const TracerMap& params) const
{
    const double suvr = SUVrCalculator::calculateSUVr(image, voiMaskPath, refMaskPath);
    Pipeline::Metrics::MetricResult result;
    result.name = name;
    // The unscaled SUVr stays in value, which lets the tracer scales be applied without losing the
    // measurement they start from.
    result.value = suvr;
    Pipeline::Metrics::Shared::applyLinearScales(result, suvr, params);
    return result;
}

Pipeline::Metrics::MetricResult CenTauRzCalculator::calculate(const Input& input) const
{
    Pipeline::Metrics::Shared::requireImageAndMasks("CenTauRzCalculator", input.image.IsNotNull(), input.voiMaskPath,
                                                    input.refMaskPath);
    // CentaurzService::logMetricResult compares against this exact name to tell the whole region
    // from a sub-region, so the two strings must change together.
    return calculateRegion("CenTauRz", input.image, input.voiMaskPath, input.refMaskPath, input.tracerParams);
}

// Returns one result per entry of detailedRegions, in the same order; an empty list gives an empty
// vector. The whole-region VOI path is not checked because each sub-region brings its own.
std::vector<Pipeline::Metrics::MetricResult> CenTauRzCalculator::calculateDetailedRegions(const Input& input) const
{
    if (!input.image) {
        throw std::invalid_argument("CenTauRzCalculator requires a spatially normalized image");
    }
    if (input.refMaskPath.empty()) {
        throw std::invalid_argument("CenTauRzCalculator requires a reference mask");
    }
    std::vector<Pipeline::Metrics::MetricResult> results;
    results.reserve(input.detailedRegions.size());
    for (const auto& region : input.detailedRegions) {
        // Checked entry by entry, so a faulty third region throws after two have been measured,
        // and the caller receives none of them.
        if (region.metricName.empty() || region.voiMaskPath.empty()) {
            throw std::invalid_argument("CenTauRzCalculator detailed regions require metric names and VOI masks");
        }
        results.push_back(calculateRegion(region.metricName, input.image, region.voiMaskPath, input.refMaskPath,
                                          region.tracerParams));
    }
    return results;
}
