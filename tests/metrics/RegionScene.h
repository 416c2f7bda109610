#pragma once

#include "common/ImageTypes.h"

#include <itkSmartPointer.h>

#include <functional>
#include <string>

namespace MetricsTest {

// A 4x4x4 image (spacing 1, origin 0) whose half x < 2 holds the target
// uptake and whose half x >= 2 holds the reference uptake, with a target mask
// (x < 2) and a reference mask (x >= 2) written as NIfTI files into `dir`.
// The image lies on the masks' grid, so its SUVr is exactly
// target / reference.
struct RegionScene {
    RegionScene(const std::string& dir, float targetUptake, float referenceUptake);

    Common::FloatImagePointer image;
    std::string voiMaskPath;
    std::string refMaskPath;
};

// A 4x4x4 image on the scene's grid with voxel (x, y, z) = value(x, y, z).
Common::FloatImagePointer makeImage(const std::function<float(int, int, int)>& value);

// Saves a 4x4x4 mask made by `value` under `dir` and returns its path.
std::string writeMask(const std::string& dir, const std::string& name,
                      const std::function<float(int, int, int)>& value);

// Formats like a stream with the given significant digits (%g style).
std::string formatDigits(double value, int digits);

}  // namespace MetricsTest
