#pragma once

#include "common/ImageTypes.h"

#include <itkImage.h>

#include <functional>
#include <string>

namespace TestSupport {
class TemporaryDirectory;
}

namespace MetricsTest {

// Voxel value from the voxel's physical point.
using Field = std::function<float(double x, double y, double z)>;

// The template grid: 12 x 10 x 8 voxels of 1 mm from the origin.
Common::FloatImagePointer onTemplateGrid(const Field& field);

// The image grid: 6 x 5 x 4 voxels of 2 mm starting at (0.5, 0.5, 0.5), so
// that every voxel centre lies between template voxels, well inside the
// template grid. A field linear in x, y, z resampled from one grid onto the
// other keeps its values (up to rounding) away from the grids' edges.
Common::FloatImagePointer onImageGrid(const Field& field);

// Writes the image under `dir` and returns its path.
std::string saveIn(const TestSupport::TemporaryDirectory& dir, const std::string& name,
                   const Common::FloatImagePointer& image);

// The voxel of the image at index (i, j, k), to plant one value.
float& voxelAt(const Common::FloatImagePointer& image, long i, long j, long k);

}  // namespace MetricsTest
