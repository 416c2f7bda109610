#pragma once

#include <string>

namespace Pipeline {
namespace Metrics {
namespace Shared {

// The precondition every calculator checks before reading a file: an image,
// then both mask paths set. Messages begin with the calculator's name.
void requireImageAndMasks(const std::string& calculator, bool hasImage,
                          const std::string& voiMaskPath, const std::string& refMaskPath);

}  // namespace Shared
}  // namespace Metrics
}  // namespace Pipeline
