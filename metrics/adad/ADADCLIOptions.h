#pragma once

#include <string>

namespace Pipeline::Metrics::ADAD {

// The options of "adad", which scores one image per run.
struct ADADCLIOptions {
    std::string inputPath;
    std::string outputPath;  // the ADNI PET Core image; the maps go beside it
    std::string configPath = "config.toml";
    bool debug = false;
    bool skipNormalization = false;
    bool iterative = false;
    bool manualFov = false;
    std::string modality = "abeta";  // "abeta" or "tau"
};

}  // namespace Pipeline::Metrics::ADAD
