#pragma once

#include "common/ImageTypes.h"

#include <cstddef>
#include <cstdint>

#include <itkSmartPointer.h>
#include <vector>

// Carries images warped onto the padded template grid back onto the voxels of
// a rigidly aligned image by nearest neighbour. The brain extractor and the
// brain parcellator both use it: one source map serves every warped image
// that shares a grid, so eleven channels cost one geometry pass.
namespace Pipeline::Preprocessing {

using Common::BinaryImagePointer;
using Common::FloatImage;

// For every voxel of the target grid (buffer order), the buffer offset of the
// nearest voxel of the source grid, or -1 when the target voxel's centre lies
// outside the source grid. Inside means s - 0.5 <= c <= s + n - 0.5 on every
// axis for the continuous source index c (a NaN coordinate is outside); the
// nearest index is floor(c + 0.5), which must also lie in [s, s + n), so the
// exact upper edge is outside.
std::vector<std::int64_t> nearestSourceOffsets(const FloatImage* target, const FloatImage* source);

// Whether two images have the same grid (size, start, origin, spacing and
// direction), so that one source map serves both.
bool sameGrid(const FloatImage* a, const FloatImage* b);

// The source values at the mapped voxels, 0.0 outside: the transferred image
// as a buffer in the target's buffer order.
std::vector<float> transferNearest(const std::vector<std::int64_t>& map, const FloatImage* source);

// A 0/1 image with the information and region of `geometry` (which has one
// voxel per map entry): 1 where the transferred value is at least the
// threshold (0.0 outside the source grid; a NaN value gives 0), else 0.
// `count` receives the number of 1s.
BinaryImagePointer thresholdTransferred(const std::vector<std::int64_t>& map, const FloatImage* source, float threshold,
                                        const FloatImage* geometry, std::size_t& count);

}  // namespace Pipeline::Preprocessing
