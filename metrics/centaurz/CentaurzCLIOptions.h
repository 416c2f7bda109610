/*
 * Extends the shared scale-metric options with the one switch that CenTauRz adds.
 */
#pragma once

#include "metrics/shared/ScaleMetricOptions.h"

namespace Pipeline::Metrics::Centaurz {

struct CentaurzCLIOptions : Shared::ScaleMetricOptions {
    // False limits a run to the whole region; true adds four sub-regions, each needing its own
    // mask key in the configuration.
    bool reportDetailedRegions = false;
};

}  // namespace Pipeline::Metrics::Centaurz
