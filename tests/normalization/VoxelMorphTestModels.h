#pragma once

#include <cstdint>
#include <string>

// Stand-in affine VoxelMorph models written by the tests themselves: each
// output is one named input, optionally flipped along x or cut short, which
// makes a binding or buffer-order mistake visible at once.
namespace VoxelMorphTestModels {

struct Recipe {
    std::string warpedFrom = "input_raw";  // empty: no "warped" output
    bool flipWarpedX = false;
    int64_t warpedZEnd = 96;  // below 96: "warped" too short
    bool templateImageInput = false;
    bool inverseOutput = false;  // "inverse_warped" = the template channels
    bool flipInverseX = false;
    int64_t inverseChannelEnd = -1;  // >= 0: keep only the channels before it
};

void write(const std::string& path, const Recipe& recipe);

// The rigid model contract with constant answers.
void writeConstantRigid(const std::string& path);

}  // namespace VoxelMorphTestModels
