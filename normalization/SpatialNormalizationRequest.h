#pragma once

#include <memory>
#include <string>

namespace Common::debug {
class DebugReporter;
}  // namespace Common::debug

namespace Pipeline {

// What a caller asks of the normalization service for one PET image.
struct SpatialNormalizationRequest {
    std::string inputPath;
    bool skipNormalization = false;  // input already in template space
    bool iterative = false;
    bool manualFov = false;  // skip the rigid step
    bool rigidOnly = false;  // stop after the rigid step
    bool debug = false;
    std::string debugPrefix;
    bool adniPetCore = false;
    std::string tracer;  // "abeta", "tau", "fdg" or "dat"
    int maxIterations = 5;
    float convergenceThreshold = 2.0f;  // millimetres of origin shift
    std::shared_ptr<Common::debug::DebugReporter> debugReporter;
};

}  // namespace Pipeline
