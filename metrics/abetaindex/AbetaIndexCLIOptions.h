/*
 * Gives the metric its own option type without adding to the shared study options.
 */
#pragma once

#include "metrics/shared/StudyMetricOptions.h"

namespace Pipeline::Metrics::AbetaIndex {

struct AbetaIndexCLIOptions : Shared::StudyMetricOptions {};

}  // namespace Pipeline::Metrics::AbetaIndex
