/*
 * Gives the metric its own options type, with no additional fields.
 */
#pragma once

#include "metrics/shared/ScaleMetricOptions.h"

namespace Pipeline::Metrics::Centaur {

struct CenTauRCLIOptions : Shared::ScaleMetricOptions {};

}  // namespace Pipeline::Metrics::Centaur
