#pragma once

#include "common/ImageTypes.h"

#include <itkSmartPointer.h>

#include <array>
#include <string>

namespace MetricsTest {

// An image on a grid of the given size (the decoupling models' own is
// 160 x 160 x 96) whose voxel (x, y, z) holds ((7x + 3y + z) mod 101) / 10, so
// that any other axis order reads other values; with a non-trivial origin,
// spacing and direction.
Common::FloatImagePointer makeDecouplingImage(const std::array<unsigned, 3>& size = {160, 160, 96});

float decouplingVoxel(int x, int y, int z);

// A data-kit model file by its path below the executable's directory.
std::string kitModel(const std::string& relative);

}  // namespace MetricsTest
