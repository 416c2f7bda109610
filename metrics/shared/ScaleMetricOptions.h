#pragma once

#include <string>

namespace Pipeline {
namespace Metrics {
namespace Shared {

// The option record of the modules that map one SUVr onto tracer scales;
// each module derives its own record type from it.
struct ScaleMetricOptions {
    std::string inputPath;   // image, or input directory / PET-BIDS root in batch mode
    std::string outputPath;  // image, or output directory in batch mode
    std::string configPath = "config.toml";
    bool includeSuvr = false;
    bool skipNormalization = false;
    bool iterative = false;
    bool manualFov = false;
    bool debug = false;
    bool batch = false;
    std::string bidsPattern;
    std::string debugBasePath;
};

}  // namespace Shared
}  // namespace Metrics
}  // namespace Pipeline
