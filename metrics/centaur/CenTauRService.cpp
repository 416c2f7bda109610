/*
 * Gathers what the calculator needs for one image: the normalized image, the paths of the target
 * and reference masks, and the anchors of five tracers. The anchors come from a built-in table
 * whose numbers the configuration can override, and the calculator returns the SUVr with one value
 * per tracer.
 */
#include "metrics/centaur/CenTauRService.h"

#include "config/IConfiguration.h"
#include "metrics/centaur/CenTauRCalculator.h"
#include "metrics/shared/ResultBlock.h"

#include <itkImage.h>

#include <array>
#include <stdexcept>

namespace Pipeline::Metrics::Centaur {
namespace {

// The name labels the tracer in the result, while the key is its spelling in the configuration.
struct CenTauRTracerAnchors {
    const char* name;
    const char* key;
    float defaultBaseline;
    float defaultMax;
};

// The array size is written out, so adding a tracer means raising the 5 as well.
const std::array<CenTauRTracerAnchors, 5> kCenTauRTracers{{
    {"FTP", "ftp", 1.06f, 2.13f},
    {"GTP1", "gtp1", 1.08f, 1.69f},
    {"MK6240", "mk6240", 0.93f, 3.30f},
    {"PI2620", "pi2620", 1.17f, 2.12f},
    {"RO948", "ro948", 1.03f, 2.40f},
}};

std::map<std::string, CenTauRCalculator::TracerParams> loadTracerAnchors(const IConfiguration& configuration)
{
    std::map<std::string, CenTauRCalculator::TracerParams> anchors;
    for (const CenTauRTracerAnchors& tracer : kCenTauRTracers) {
        const std::string prefix = std::string("centaur.tracers.") + tracer.key;
        CenTauRCalculator::TracerParams& entry = anchors[tracer.name];
        // For FTP this asks for "centaur.tracers.ftp.baseline" with 1.06 as the fallback; each
        // anchor can be overridden on its own.
        entry.baseline = configuration.getFloat(prefix + ".baseline", tracer.defaultBaseline);
        entry.max = configuration.getFloat(prefix + ".max", tracer.defaultMax);
        // Equal anchors leave no scale to map onto: every value would be
        // infinite or not a number.
        if (entry.max == entry.baseline) {
            throw std::invalid_argument("CenTauR tracer max must differ from its baseline: " + prefix + ".max equals " +
                                        prefix + ".baseline");
        }
    }
    return anchors;
}

}  // namespace

MetricResult CenTauRService::executeForImage(const CenTauRCLIOptions& options, const std::string& inputPath,
                                             const std::string& outputPath, const std::string& debugBase) const
{
    CenTauRCalculator::Input input;
    input.image = normalizeAndSave(options, inputPath, outputPath, debugBase);
    input.voiMaskPath = configuration->getMaskPath("centaur_voi");
    input.refMaskPath = configuration->getMaskPath("centaur_ref");
    // Loaded anew for each image; a pair of equal anchors throws here, before the calculator
    // divides by their difference.
    input.tracerParams = loadTracerAnchors(*configuration);
    return CenTauRCalculator().calculate(input);
}

void CenTauRService::logMetricResult(const MetricResult& result, bool includeSuvr)
{
    Shared::printResultBlock("\n=== Refactor CenTauR Results ===", result, includeSuvr);
}

}  // namespace Pipeline::Metrics::Centaur
