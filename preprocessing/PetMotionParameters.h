#pragma once

#include <cstdint>

namespace Pipeline::Preprocessing {

// One row of the motion table: the rigid motion that takes frame 0 onto this
// frame. Translations in millimetres along the image's physical x, y, z;
// rotation angles about x, y, z in radians. Frame 0's row is all zeros.
struct PetMotionParameters {
    std::uint32_t frame = 0;
    double tx = 0.0;
    double ty = 0.0;
    double tz = 0.0;
    double rx = 0.0;
    double ry = 0.0;
    double rz = 0.0;
};

}  // namespace Pipeline::Preprocessing
