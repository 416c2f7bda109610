#pragma once

#include "common/ImageTypes.h"

#include <string>

namespace Pipeline::Metrics {

struct MetricResult;

namespace Shared {

// The precondition every calculator checks before reading a file: an image,
// then both mask paths set. Messages begin with the calculator's name.
void requireImageAndMasks(const std::string& calculator, bool hasImage, const std::string& voiMaskPath,
                          const std::string& refMaskPath);

// Checks a calculator's input as above, then returns a result of the given
// name holding the SUVr of the image in the two masks as its main value.
MetricResult measureSUVr(const std::string& calculator, const std::string& resultName, const Common::FloatImage* image,
                         const std::string& voiMaskPath, const std::string& refMaskPath);

}  // namespace Shared
}  // namespace Pipeline::Metrics
