#pragma once

#include "common/ImageTypes.h"

#include <functional>
#include <string>

#include <itkImage.h>

// Small synthetic images for the normalization tests.
namespace NormalizationTestImages {

using Fill = std::function<float(const itk::Point<double, 3>&)>;

Common::FloatImagePointer make(const itk::Size<3>& size, double spacing, const itk::Point<double, 3>& origin,
                               const itk::Matrix<double, 3, 3>& direction, const Fill& fill);

// An axis-aligned grid of cubic voxels starting at (x0, y0, z0).
Common::FloatImagePointer makeAxisAligned(const itk::Size<3>& size, double spacing, double x0, double y0, double z0,
                                          const Fill& fill);

// A 96 x 128 x 96 grid of 2 mm with axes x and y reversed, covering the
// region around the physical origin, voxels from `fill`.
Common::FloatImagePointer paddedGrid(const Fill& fill);

// Registers ITK's NIfTI reader and writer once, as the program's main does.
void registerNiftiIO();

// A smooth, asymmetric intensity pattern: no flip or swap of axes leaves it
// unchanged.
float asymmetricPattern(const itk::Point<double, 3>& p);

}  // namespace NormalizationTestImages
