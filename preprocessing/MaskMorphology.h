#pragma once

#include <cstdint>
#include <vector>

// Clean-up steps of a binary mask held as one byte (0 or 1) per voxel in
// buffer order, offset = i + nx * (j + ny * k). Every step uses the six face
// neighbours, looks only at neighbours inside the grid, and returns a new
// array of the same length.
namespace Pipeline::Preprocessing::MaskMorphology {

struct Grid {
    std::int64_t nx = 0;
    std::int64_t ny = 0;
    std::int64_t nz = 0;
    std::int64_t voxels() const { return nx * ny * nz; }
};

// One dilation then one erosion with the 6-neighbour cross. The erosion
// clears every voxel on an outer face of the grid.
std::vector<unsigned char> close(const std::vector<unsigned char>& mask, const Grid& grid);

// 1 where the mask is 1 or the voxel is a 0 not connected, through 0 voxels,
// to a 0 on an outer face: enclosed cavities of any size are filled.
std::vector<unsigned char> fillHoles(const std::vector<unsigned char>& mask, const Grid& grid);

// The largest 6-connected part of the non-zero voxels (1 there, 0 elsewhere);
// among parts of equal size the one met first in buffer order. All 0 when
// there is none.
std::vector<unsigned char> largestComponent(const std::vector<unsigned char>& mask, const Grid& grid);

}  // namespace Pipeline::Preprocessing::MaskMorphology
