/*
 * Reads the crop box from the settings and checks it against a voxel grid. The two steps are
 * separate: configured applies no checks, so a box must go through requireWithinGrid before it is
 * used to cut an image. Both error messages quote the complete box in the form of the settings.
 */
#include "normalization/TemplateCrop.h"

#include "config/IConfiguration.h"

#include <stdexcept>
#include <string>

namespace TemplateCrop {
namespace {

const char* const kAxes[3] = {"x", "y", "z"};
constexpr int kDefaultStart[3] = {8, 16, 8};
constexpr int kDefaultSize[3] = {79, 95, 79};

template <typename Number>
std::string joined(const std::array<Number, 3>& values, const char* separator)
{
    return std::to_string(values[0]) + separator + std::to_string(values[1]) + separator + std::to_string(values[2]);
}

// "The configured crop (processing.crop_mni start 8,16,8 size 79,95,200)".
std::string named(const Box& box)
{
    return "The configured crop (processing.crop_mni start " + joined(box.start, ",") + " size " +
           joined(box.size, ",") + ")";
}

}  // namespace

Box configured(const IConfiguration& config)
{
    const std::string prefix = "processing.crop_mni.";
    Box box;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        box.start[axis] = config.getInt(prefix + "start_" + kAxes[axis], kDefaultStart[axis]);
        box.size[axis] = config.getInt(prefix + "size_" + kAxes[axis], kDefaultSize[axis]);
    }
    return box;
}

void requireWithinGrid(const Box& box, const std::array<std::size_t, 3>& gridSize)
{
    // Sizes are checked on all axes first, so an empty box is reported as empty even when an
    // earlier axis also lies outside the grid.
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (box.size[axis] < 1) {
            throw std::runtime_error(named(box) + " holds no voxels: each size must be at least 1");
        }
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const auto extent = static_cast<long long>(gridSize[axis]);
        // The end is exclusive, so touching the edge is allowed: start 16 with size 95 needs at
        // least 111 voxels.
        if (box.start[axis] < 0 || box.start[axis] + box.size[axis] > extent) {
            throw std::runtime_error(named(box) + " lies outside the template grid of " + joined(gridSize, "x") +
                                     " voxels");
        }
    }
}

}  // namespace TemplateCrop
