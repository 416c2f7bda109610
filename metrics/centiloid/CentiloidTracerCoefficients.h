#pragma once

#include "metrics/shared/LinearTracerScale.h"

#include <array>

namespace Pipeline::Metrics::Centiloid {

// The amyloid tracers of the Centiloid scale, in reporting order, with the
// published coefficients. They are also the defaults at the point of reading,
// so a configuration file that sets only some keys keeps the others.
inline constexpr std::array<Shared::TracerCoefficients, 5> kCentiloidTracerCoefficients{{
    {"PiB", "pib", 93.7f, -94.6f},
    {"FBP", "fbp", 175.4f, -182.3f},
    {"FBB", "fbb", 153.4f, -154.9f},
    {"FMM", "fmm", 121.4f, -121.2f},
    {"NAV", "nav", 85.2f, -87.6f},
}};

}  // namespace Pipeline::Metrics::Centiloid
