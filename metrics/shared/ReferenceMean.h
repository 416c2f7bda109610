#pragma once

#include "common/ImageTypes.h"

#include <string>

namespace Pipeline::Metrics::Shared {

// The image's mean over the voxels equal to 1 of the reference mask at
// `maskPath`, the image resampled onto the mask's grid first (onGridOf). A
// mask that loads as no image fails with `unloadedMessage`; a mask without any voxel
// equal to 1 gives 0 (and a line on standard error). An infinite voxel in
// the region gives an infinite mean, a NaN voxel a NaN mean.
double meanInReferenceMask(const Common::FloatImage* image, const std::string& maskPath, const char* unloadedMessage);

}  // namespace Pipeline::Metrics::Shared
