#pragma once

#include "common/ImageTypes.h"

// The discrete Gaussian of the rigid preprocessing, computed in three 1-D
// passes over the voxel buffer: z first, where voxels outside the image read
// as `outsideValue`, then y and x, where the edge voxel is repeated. This is
// the arithmetic of ITK's DiscreteGaussianImageFilter (kernel from
// itk::GaussianOperator with its default maximum error, sums in double,
// single-precision results between passes) without its per-voxel
// neighbourhood iterators, so the output is the same to the bit.
namespace SeparableGaussian {

// A new image on the input's grid; the input must be fully buffered.
Common::FloatImagePointer smooth(const Common::FloatImagePointer& image, double variance,
                                 unsigned int maximumKernelWidth, float outsideValue);

} // namespace SeparableGaussian
