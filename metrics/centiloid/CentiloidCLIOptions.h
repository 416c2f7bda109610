#pragma once

#include "metrics/shared/ScaleMetricOptions.h"

namespace Pipeline {
namespace Metrics {
namespace Centiloid {

struct CentiloidCLIOptions : Shared::ScaleMetricOptions {};

}  // namespace Centiloid
}  // namespace Metrics
}  // namespace Pipeline
