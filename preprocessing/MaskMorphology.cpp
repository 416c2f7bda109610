/*
 * Cleans up binary masks by neighbourhood growth and flood fills over flat arrays. Each public
 * function first checks the mask length against the grid, then works on separate arrays, so the
 * input is never altered. Closing runs two whole-grid passes, whereas hole filling and the
 * component search spread through face neighbours with a growing queue. No state is kept between
 * calls.
 */
#include "preprocessing/MaskMorphology.h"

#include <stdexcept>

namespace Pipeline::Preprocessing::MaskMorphology {

namespace {

// The signs are tested before the product, since two negative sizes would cancel out: -2 * -3 * 4
// also gives 24 voxels.
void requireSize(const std::vector<unsigned char>& mask, const Grid& grid)
{
    if (grid.nx < 0 || grid.ny < 0 || grid.nz < 0 || static_cast<std::int64_t>(mask.size()) != grid.voxels()) {
        throw std::invalid_argument("Mask length does not match its grid");
    }
}

// Calls visit(neighbourOffset) for each face neighbour inside the grid, in
// the order i - 1, i + 1, j - 1, j + 1, k - 1, k + 1.
template <typename Visit>
void forEachNeighbour(std::int64_t offset, const Grid& grid, Visit&& visit)
{
    // Undoes offset = i + nx * (j + ny * k). With nx = 4 and ny = 3, offset 17 gives i = 1, j = 4
    // % 3 = 1 and k = 17 / 12 = 1.
    const std::int64_t plane = grid.nx * grid.ny;
    const std::int64_t i = offset % grid.nx;
    const std::int64_t j = (offset / grid.nx) % grid.ny;
    const std::int64_t k = offset / plane;
    // The bounds tests stop a step from wrapping round: with nx = 4, offset 3 ends a row and
    // offset 4 starts the next, so the two are not neighbours.
    if (i > 0) {
        visit(offset - 1);
    }
    if (i + 1 < grid.nx) {
        visit(offset + 1);
    }
    if (j > 0) {
        visit(offset - grid.nx);
    }
    if (j + 1 < grid.ny) {
        visit(offset + grid.nx);
    }
    if (k > 0) {
        visit(offset - plane);
    }
    if (k + 1 < grid.nz) {
        visit(offset + plane);
    }
}

// Reads only the input and writes only to out, so the mask grows by exactly one step; in place, a
// fresh 1 would spread on along the scan. Any non-zero byte counts as set and comes out as 1.
std::vector<unsigned char> dilate(const std::vector<unsigned char>& mask, const Grid& grid)
{
    const std::int64_t plane = grid.nx * grid.ny;
    std::vector<unsigned char> out(mask.size(), 0);
    std::int64_t at = 0;
    for (std::int64_t k = 0; k < grid.nz; ++k) {
        for (std::int64_t j = 0; j < grid.ny; ++j) {
            for (std::int64_t i = 0; i < grid.nx; ++i, ++at) {
                unsigned char v = mask[at];
                v |= i > 0 ? mask[at - 1] : 0;
                v |= i + 1 < grid.nx ? mask[at + 1] : 0;
                v |= j > 0 ? mask[at - grid.nx] : 0;
                v |= j + 1 < grid.ny ? mask[at + grid.nx] : 0;
                v |= k > 0 ? mask[at - plane] : 0;
                v |= k + 1 < grid.nz ? mask[at + plane] : 0;
                out[at] = v ? 1 : 0;
            }
        }
    }
    return out;
}

// The loops skip the outer faces, so no neighbour needs a bounds test. A grid under three voxels
// along any axis has no interior and comes out all 0.
std::vector<unsigned char> erode(const std::vector<unsigned char>& mask, const Grid& grid)
{
    const std::int64_t plane = grid.nx * grid.ny;
    std::vector<unsigned char> out(mask.size(), 0);
    // Outer-face voxels stay 0; interior voxels need themselves and all six
    // neighbours set.
    for (std::int64_t k = 1; k + 1 < grid.nz; ++k) {
        for (std::int64_t j = 1; j + 1 < grid.ny; ++j) {
            std::int64_t at = 1 + grid.nx * (j + grid.ny * k);
            for (std::int64_t i = 1; i + 1 < grid.nx; ++i, ++at) {
                out[at] = (mask[at] && mask[at - 1] && mask[at + 1] && mask[at - grid.nx] && mask[at + grid.nx] &&
                           mask[at - plane] && mask[at + plane])
                              ? 1
                              : 0;
            }
        }
    }
    return out;
}

}  // namespace

// A set interior voxel always survives, because the dilation sets it and its six neighbours. A
// lone interior 0 whose six neighbours are set becomes 1.
std::vector<unsigned char> close(const std::vector<unsigned char>& mask, const Grid& grid)
{
    requireSize(mask, grid);
    return erode(dilate(mask, grid), grid);
}

// Floods the background inwards from the outer faces; a 0 the flood never reaches is a hole.
// Spread is through faces only, so a cavity that touches the outside just diagonally still gets
// filled.
std::vector<unsigned char> fillHoles(const std::vector<unsigned char>& mask, const Grid& grid)
{
    requireSize(mask, grid);
    std::vector<unsigned char> outside(mask.size(), 0);
    std::vector<std::int64_t> queue;
    const auto seed = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
        const std::int64_t at = i + grid.nx * (j + grid.ny * k);
        // Voxels are marked when queued, not when taken out, so edge and corner voxels shared by
        // several faces enter the queue once.
        if (!mask[at] && !outside[at]) {
            outside[at] = 1;
            queue.push_back(at);
        }
    };
    // Faces i = 0 and i = nx - 1, then j, then k; a voxel on several faces once.
    for (std::int64_t k = 0; k < grid.nz; ++k) {
        for (std::int64_t j = 0; j < grid.ny; ++j) {
            seed(0, j, k);
            seed(grid.nx - 1, j, k);
        }
    }
    for (std::int64_t k = 0; k < grid.nz; ++k) {
        for (std::int64_t i = 0; i < grid.nx; ++i) {
            seed(i, 0, k);
            seed(i, grid.ny - 1, k);
        }
    }
    for (std::int64_t j = 0; j < grid.ny; ++j) {
        for (std::int64_t i = 0; i < grid.nx; ++i) {
            seed(i, j, 0);
            seed(i, j, grid.nz - 1);
        }
    }
    // Walks by index because the visitor appends to the queue, which can move its storage. The
    // offset is passed by value for the same reason.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        forEachNeighbour(queue[next], grid, [&](std::int64_t n) {
            if (!mask[n] && !outside[n]) {
                outside[n] = 1;
                queue.push_back(n);
            }
        });
    }
    std::vector<unsigned char> filled(mask.size());
    for (std::size_t i = 0; i < mask.size(); ++i) {
        // In a 3 x 3 x 3 block of ones with a 0 at the centre, nothing is seeded and the centre is
        // filled; with a second 0 at the middle of a face, the flood reaches both and they stay 0.
        filled[i] = (mask[i] || !outside[i]) ? 1 : 0;
    }
    return filled;
}

// Each unvisited set voxel starts a flood that collects its whole part in the queue. The visited
// marks last across starts, so every set voxel is collected once.
std::vector<unsigned char> largestComponent(const std::vector<unsigned char>& mask, const Grid& grid)
{
    requireSize(mask, grid);
    std::vector<unsigned char> visited(mask.size(), 0);
    std::vector<std::int64_t> best;
    std::vector<std::int64_t> queue;
    for (std::int64_t start = 0; start < static_cast<std::int64_t>(mask.size()); ++start) {
        if (!mask[start] || visited[start]) {
            continue;
        }
        queue.clear();
        visited[start] = 1;
        queue.push_back(start);
        for (std::size_t next = 0; next < queue.size(); ++next) {
            forEachNeighbour(queue[next], grid, [&](std::int64_t n) {
                if (mask[n] && !visited[n]) {
                    visited[n] = 1;
                    queue.push_back(n);
                }
            });
        }
        // Strictly larger only: the first part in buffer order wins a tie.
        if (queue.size() > best.size()) {
            // Swapping avoids a copy; the former best left in the queue is cleared at the next
            // start. Parts of 5, 8 and 8 voxels leave the second one as best.
            best.swap(queue);
        }
    }
    std::vector<unsigned char> out(mask.size(), 0);
    for (const std::int64_t at : best) {
        out[static_cast<std::size_t>(at)] = 1;
    }
    return out;
}

}  // namespace Pipeline::Preprocessing::MaskMorphology
