#pragma once

#include <string>

namespace Pipeline::Metrics::Shared {

// The option record of the modules that run over one image or whole studies
// (--batch, --bids) and compute their metric on the normalized image; each
// module derives its own record type from it.
struct StudyMetricOptions {
    std::string inputPath;   // image, or input directory / PET-BIDS root in batch mode
    std::string outputPath;  // image, or output directory in batch mode
    std::string configPath = "config.toml";
    bool skipNormalization = false;
    bool iterative = false;
    bool manualFov = false;
    bool debug = false;
    bool batch = false;
    std::string bidsPattern;
};

}  // namespace Pipeline::Metrics::Shared
