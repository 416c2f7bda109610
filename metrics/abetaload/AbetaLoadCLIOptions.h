#pragma once

#include "metrics/shared/StudyMetricOptions.h"

namespace Pipeline {
namespace Metrics {
namespace AbetaLoad {

struct AbetaLoadCLIOptions : Shared::StudyMetricOptions {};

}  // namespace AbetaLoad
}  // namespace Metrics
}  // namespace Pipeline
