/*
 * Gives the metric its own option type, with the shared study options unchanged.
 */
#pragma once

#include "metrics/shared/StudyMetricOptions.h"

namespace Pipeline::Metrics::AbetaLoad {

struct AbetaLoadCLIOptions : Shared::StudyMetricOptions {};

}  // namespace Pipeline::Metrics::AbetaLoad
