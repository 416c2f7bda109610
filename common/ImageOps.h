#pragma once

#include "common/ImageTypes.h"

#include <vector>

namespace Common::image {
// The moving image resampled (trilinear, identity transform, 0 outside) onto
// the reference image's grid.
FloatImagePointer resampleToMatch(FloatImageConstPointer reference, FloatImageConstPointer moving);

// Mean of the image over the mask voxels exactly equal to 1; 0.0 and a line on
// standard error when there is none.
double calculateMeanInMask(FloatImageConstPointer image, FloatImageConstPointer mask);

// Mean of every voxel of the image, summed in double precision in buffer
// order; 0.0 for an image without voxels.
double wholeImageMean(FloatImageConstPointer image);

// Buffer order: voxel (x, y, z) is element (x*ny + y)*nz + z.
void extractImageData(FloatImageConstPointer image, std::vector<float>& buffer);

// New image of the given size (origin 0, spacing 1, identity direction) filled
// from the buffer; throws std::invalid_argument when the buffer is shorter
// than the image.
FloatImagePointer createImageFromVector(const std::vector<float>& data, const ImageSize& size);

// Divides every voxel by the divisor, in place, in single precision.
void divideVoxelsByValue(FloatImagePointer image, float divisor);

// FDG scaling, in place: divide by the whole-image mean, then repeatedly by the
// mean of the voxels at or above 0.5 until their count stops changing.
void normalizeFdgIterativeGlobalMean(FloatImagePointer image);
}  // namespace Common::image
