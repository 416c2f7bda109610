#pragma once

#include <cstddef>

namespace Pipeline::Metrics::Shared {

// The counts of one batch.
struct BatchSummary {
    std::size_t processed = 0;
    std::size_t succeeded = 0;
    std::size_t failed = 0;
};

}  // namespace Pipeline::Metrics::Shared
