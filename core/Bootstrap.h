#pragma once

#include "core/ServiceContainer.h"

#include <memory>
#include <string>

namespace Pipeline {

struct BootstrapOptions {
    std::string configPath;
    bool debug = false;
    std::string label;
};

// Loads the configuration now and returns a container with the shared
// services of one command run: the configuration, the spatial normalization
// service and the file service (the last two made on first use).
std::shared_ptr<ServiceContainer> buildCoreContainer(const BootstrapOptions& options);

}  // namespace Pipeline
