#pragma once

#include <fstream>
#include <string>

namespace Pipeline::Metrics::Shared {

// The open batch log "batch_info.txt". A stream that is not open turns every
// log writer into a no-op: a batch never stops for its log.
struct BatchInfoContext {
    std::ofstream stream;
    // The input directory as the header names it; failure messages that
    // quote it show it the same way.
    std::string inputDirectory;
};

}  // namespace Pipeline::Metrics::Shared
