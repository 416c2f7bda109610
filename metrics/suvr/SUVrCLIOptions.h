#pragma once

#include "metrics/shared/StudyMetricOptions.h"

#include <string>

namespace Pipeline {
namespace Metrics {
namespace SUVr {

struct SUVrCLIOptions : Shared::StudyMetricOptions {
    std::string voiMaskPath;  // as given: read relative to the working directory
    std::string refMaskPath;
};

}  // namespace SUVr
}  // namespace Metrics
}  // namespace Pipeline
