#pragma once

#include <string>

namespace Pipeline::Metrics::FillStates {

// One image per run: no batch options.
struct FillStatesCLIOptions {
    std::string inputPath;
    std::string outputPath;
    std::string configPath = "config.toml";
    std::string tracer;  // fbp, fdg or ftp
    bool includeSuvr = false;
    bool skipNormalization = false;
    bool iterative = false;
    bool manualFov = false;
    bool debug = false;
};

}  // namespace Pipeline::Metrics::FillStates
