#pragma once

#include <array>
#include <cstddef>

class IConfiguration;

// The box of the padded template grid that normalized images are cropped to,
// in voxels: the settings processing.crop_mni.start_x/y/z and size_x/y/z.
namespace TemplateCrop {

struct Box {
    std::array<long long, 3> start{};
    std::array<long long, 3> size{};
};

// The configured box; a setting left out keeps the built-in value (start
// 8,16,8, size 79,95,79).
Box configured(const IConfiguration& config);

// Throws std::runtime_error with one line naming the settings unless `box`
// holds at least one voxel along each axis and lies within a grid of
// `gridSize` voxels whose first index is 0.
void requireWithinGrid(const Box& box, const std::array<std::size_t, 3>& gridSize);

}  // namespace TemplateCrop
