#pragma once

#include "metrics/shared/ScaleMetricOptions.h"

namespace Pipeline {
namespace Metrics {
namespace Centaur {

struct CenTauRCLIOptions : Shared::ScaleMetricOptions {};

}  // namespace Centaur
}  // namespace Metrics
}  // namespace Pipeline
