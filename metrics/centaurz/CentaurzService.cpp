/*
 * Runs the CenTauRz measurement for one image. executeForImage normalizes the image, gathers mask
 * paths and tracer parameters from the configuration into a calculator input, and collects the
 * calculator's results. The coefficient tables supply the tracers and their default numbers, and
 * kDetailedRegions links each sub-region to its mask, configuration section and table. The whole
 * region is always computed; the sub-regions follow on request.
 */
#include "metrics/centaurz/CentaurzService.h"

#include "config/IConfiguration.h"
#include "metrics/centaurz/CenTauRzCalculator.h"
#include "metrics/shared/ResultBlock.h"

#include <itkImage.h>

#include <array>
#include <stdexcept>

namespace Pipeline::Metrics::Centaurz {
namespace {

using TracerCoefficients = Shared::TracerCoefficients;
using TracerTable = std::array<TracerCoefficients, 6>;

// Used for the whole CenTauR region. A row holds the display name, the configuration key and the
// two coefficients, which serve as defaults for keys the configuration leaves out. The array size
// is fixed at six: a seventh row does not compile, but a missing one does and leaves an empty last
// entry.
const TracerTable kUniversalTracerCoefficients{{
    {"FTP", "ftp", 13.63f, -15.85f},
    {"GTP1", "gtp1", 10.67f, -11.92f},
    {"MK6240", "mk6240", 10.08f, -10.06f},
    {"PI2620", "pi2620", 8.45f, -9.61f},
    {"RO948", "ro948", 13.05f, -15.57f},
    {"PM-PBB3", "pmpbb3", 16.73f, -15.34f},
}};

// The sub-region tables repeat the tracers and their order from the universal table, so the blocks
// of a run list comparable scales; the coefficients differ because each belongs to its own region.
const TracerTable kMesialTemporalTracerCoefficients{{
    {"FTP", "ftp", 10.42f, -12.11f},
    {"GTP1", "gtp1", 7.88f, -8.75f},
    {"MK6240", "mk6240", 7.28f, -7.01f},
    {"PI2620", "pi2620", 6.03f, -6.83f},
    {"RO948", "ro948", 11.76f, -13.08f},
    {"PM-PBB3", "pmpbb3", 7.97f, -7.83f},
}};

const TracerTable kMetaTemporalTracerCoefficients{{
    {"FTP", "ftp", 12.95f, -15.37f},
    {"GTP1", "gtp1", 9.60f, -11.10f},
    {"MK6240", "mk6240", 9.36f, -10.60f},
    {"PI2620", "pi2620", 7.78f, -9.33f},
    {"RO948", "ro948", 13.16f, -16.19f},
    {"PM-PBB3", "pmpbb3", 11.78f, -11.21f},
}};

const TracerTable kTemporoParietalTracerCoefficients{{
    {"FTP", "ftp", 13.75f, -15.92f},
    {"GTP1", "gtp1", 10.84f, -12.27f},
    {"MK6240", "mk6240", 9.98f, -10.15f},
    {"PI2620", "pi2620", 8.21f, -9.52f},
    {"RO948", "ro948", 13.05f, -15.62f},
    {"PM-PBB3", "pmpbb3", 16.16f, -14.68f},
}};

const TracerTable kFrontalTracerCoefficients{{
    {"FTP", "ftp", 11.61f, -13.01f},
    {"GTP1", "gtp1", 9.41f, -9.71f},
    {"MK6240", "mk6240", 10.05f, -8.91f},
    {"PI2620", "pi2620", 9.07f, -9.01f},
    {"RO948", "ro948", 12.61f, -13.45f},
    {"PM-PBB3", "pmpbb3", 15.70f, -13.18f},
}};

struct DetailedRegionSettings {
    // Must differ from "CenTauRz", the name by which logMetricResult recognizes the whole region.
    const char* metricName;
    // Mask name without the "masks." prefix, which requireMaskPath adds.
    const char* maskKey;
    // Middle part of the configuration prefix under which this region's tracer values are read.
    const char* configKey;
    // Points at one of the tables above, which live as long as the program, so no copy is needed.
    const TracerTable* tracers;
};

// The order here is the order in which the sub-regions are calculated and reported.
const std::array<DetailedRegionSettings, 4> kDetailedRegions{{
    {"CenTauRz.MesialTemporal", "centaurz_mesial_temporal_voi", "mesial_temporal", &kMesialTemporalTracerCoefficients},
    {"CenTauRz.MetaTemporal", "centaurz_meta_temporal_voi", "meta_temporal", &kMetaTemporalTracerCoefficients},
    {"CenTauRz.TemporoParietal", "centaurz_temporo_parietal_voi", "temporo_parietal",
     &kTemporoParietalTracerCoefficients},
    {"CenTauRz.Frontal", "centaurz_frontal_voi", "frontal", &kFrontalTracerCoefficients},
}};

void requireConfiguration(const std::shared_ptr<IConfiguration>& configuration)
{
    if (!configuration) {
        throw std::invalid_argument("CenTauRz requires configuration");
    }
}

// Looks at the raw key before asking for the path, so an absent or empty entry fails with the full
// key in the message. For "centaur_voi" that is "masks.centaur_voi".
std::string requireMaskPath(std::shared_ptr<IConfiguration> configuration, const std::string& name)
{
    requireConfiguration(configuration);
    const std::string key = "masks." + name;
    if (configuration->getString(key, "").empty()) {
        throw std::invalid_argument("Missing required configuration key: " + key);
    }
    return configuration->getMaskPath(name);
}

// The prefix must end with a dot, as both callers write it, because tracer keys are looked up
// beneath it.
CenTauRzCalculator::TracerMap loadTracerParameters(std::shared_ptr<IConfiguration> configuration,
                                                   const std::string& prefix, const TracerTable& tracers)
{
    requireConfiguration(configuration);
    return Shared::loadLinearTracerParameters(*configuration, prefix, tracers);
}

}  // namespace

Shared::MetricRunResult CentaurzService::executeForImage(const CentaurzCLIOptions& options,
                                                         const std::string& inputPath, const std::string& outputPath,
                                                         const std::string& debugBase) const
{
    CenTauRzCalculator::Input input;
    // Normalization precedes the mask lookups, so a missing mask key is reported only after this
    // step has run.
    input.image = normalizeAndSave(options, inputPath, outputPath, debugBase);
    input.voiMaskPath = requireMaskPath(configuration, "centaur_voi");
    input.refMaskPath = requireMaskPath(configuration, "centaur_ref");
    input.tracerParams = loadTracerParameters(configuration, "centaurz.tracers.", kUniversalTracerCoefficients);
    if (options.reportDetailedRegions) {
        for (const DetailedRegionSettings& settings : kDetailedRegions) {
            CenTauRzCalculator::Input::DetailedRegion region;
            region.metricName = settings.metricName;
            region.voiMaskPath = requireMaskPath(configuration, settings.maskKey);
            // For the mesial temporal entry the prefix becomes
            // "centaurz.detailed_regions.mesial_temporal.tracers.", which keeps its values apart
            // from those of the whole region under "centaurz.tracers.".
            region.tracerParams = loadTracerParameters(
                configuration, std::string("centaurz.detailed_regions.") + settings.configKey + ".tracers.",
                *settings.tracers);
            input.detailedRegions.push_back(std::move(region));
        }
    }

    const CenTauRzCalculator calculator;
    Shared::MetricRunResult run;
    // The whole region goes in first, so it leads the results whether or not sub-regions follow.
    run.results.push_back(calculator.calculate(input));
    if (options.reportDetailedRegions) {
        // The returned vector lives until the loop ends, and the non-const reference allows each
        // result to be moved out of it.
        for (MetricResult& result : calculator.calculateDetailedRegions(input)) {
            run.results.push_back(std::move(result));
        }
    }
    return run;
}

void CentaurzService::logMetricResult(const MetricResult& result, bool includeSuvr)
{
    // With includeSuvr false, "CenTauRz" prints without its SUVr, while "CenTauRz.Frontal" still
    // shows it because its name differs.
    Shared::printResultBlock("\n=== Refactor CenTauRz Results ===", result, includeSuvr || result.name != "CenTauRz");
}

}  // namespace Pipeline::Metrics::Centaurz
