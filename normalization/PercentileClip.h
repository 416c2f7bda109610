#pragma once

#include <cstddef>

// The percentile clipping of the model preprocessing, on a plain voxel buffer:
// the window [lo, hi] at two fractions of the sorted voxels, then ITK's
// intensity windowing onto [lo, hi] and rescaling to [0, 1], with the same
// arithmetic as those filters, in two passes and without their copies.
namespace PercentileClip {

struct Window {
    double lo;
    double hi;
};

// The values that ImagePreprocessor::getPercentileValue gives for the two
// fractions (position p * (n - 1), truncated, of the ascending order; 0.0 for
// an empty buffer), found by a radix selection that leaves the buffer as it
// is.
Window percentiles(const float* values, std::size_t count, double lower, double upper);

// percentiles(), refused with std::runtime_error when the window is not
// finite or has no width: the rescaling would then hand NaN to the model.
Window usableWindow(const float* values, std::size_t count, double lower, double upper);

// out[i] = in[i] clamped to the window and rescaled so that the smallest
// result is 0 and the largest 1; `out` may be `in`.
void windowAndRescale(const float* in, float* out, std::size_t count, const Window& window);

} // namespace PercentileClip
