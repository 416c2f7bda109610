#pragma once

#include "common/ImageTypes.h"

// Trilinear resampling under the identity transform, as ITK's
// ResampleImageFilter computes it with a linear interpolator and the default
// value 0: each output scan line is mapped into the moving image's continuous
// index space from its two ends, each voxel interpolated in double with the
// interpolator's rules at the buffer's edges, the result cast to float. The
// voxels are the filter's, without its per-voxel virtual calls and iterators.
namespace Common::resampling {

// Allocates `output`, whose regions (start index 0), spacing, origin and
// direction are already set, and fills it from `moving`. Both must be given.
void linearInto(const FloatImagePointer& moving, const FloatImagePointer& output);

} // namespace Common::resampling
