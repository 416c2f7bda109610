#pragma once

#include <string>

namespace Pipeline {
namespace Metrics {
namespace SUVr {

struct SUVrCLIOptions {
    std::string inputPath;   // image, or input directory / PET-BIDS root in batch mode
    std::string outputPath;  // image, or output directory in batch mode
    std::string configPath = "config.toml";
    bool debug = false;
    std::string debugBasePath;
    bool batch = false;
    std::string bidsPattern;
    bool skipNormalization = false;
    bool iterative = false;
    bool manualFov = false;
    std::string voiMaskPath;  // as given: read relative to the working directory
    std::string refMaskPath;
};

}  // namespace SUVr
}  // namespace Metrics
}  // namespace Pipeline
