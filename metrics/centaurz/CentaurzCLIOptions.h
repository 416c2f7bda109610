#pragma once

#include "metrics/shared/ScaleMetricOptions.h"

namespace Pipeline {
namespace Metrics {
namespace Centaurz {

struct CentaurzCLIOptions : Shared::ScaleMetricOptions {
    bool reportDetailedRegions = false;
};

}  // namespace Centaurz
}  // namespace Metrics
}  // namespace Pipeline
