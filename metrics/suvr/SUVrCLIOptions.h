#pragma once

#include "metrics/shared/StudyMetricOptions.h"

#include <string>

namespace Pipeline::Metrics::SUVr {

struct SUVrCLIOptions : Shared::StudyMetricOptions {
    std::string voiMaskPath;  // as given: read relative to the working directory
    std::string refMaskPath;
};

}  // namespace Pipeline::Metrics::SUVr
