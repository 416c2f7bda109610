/*
 * Gives Centiloid its own options type without adding any field.
 */
#pragma once

#include "metrics/shared/ScaleMetricOptions.h"

namespace Pipeline::Metrics::Centiloid {

struct CentiloidCLIOptions : Shared::ScaleMetricOptions {};

}  // namespace Pipeline::Metrics::Centiloid
