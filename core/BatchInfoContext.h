#pragma once

#include <fstream>

namespace Pipeline::Metrics::Shared {

// The open batch log "batch_info.txt". A stream that is not open turns every
// log writer into a no-op: a batch never stops for its log.
struct BatchInfoContext {
    std::ofstream stream;
};

}  // namespace Pipeline::Metrics::Shared
