#pragma once

#include "metrics/shared/StudyMetricOptions.h"

namespace Pipeline {
namespace Metrics {
namespace AbetaIndex {

struct AbetaIndexCLIOptions : Shared::StudyMetricOptions {};

}  // namespace AbetaIndex
}  // namespace Metrics
}  // namespace Pipeline
