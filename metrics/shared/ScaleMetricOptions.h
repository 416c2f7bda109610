#pragma once

#include "metrics/shared/StudyMetricOptions.h"

namespace Pipeline::Metrics::Shared {

// The option record of the modules that map one SUVr onto tracer scales;
// each module derives its own record type from it.
struct ScaleMetricOptions : StudyMetricOptions {
    bool includeSuvr = false;
};

}  // namespace Pipeline::Metrics::Shared
