#include "common/GridSize.h"

#include "common/NiftiFileInfo.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace Common::grid {
namespace {

// Whole millimetres as integers, others to a thousandth: "264 x 264 x 190",
// "1042.637".
std::string millimetres(double value)
{
    std::ostringstream text;
    if (value == std::round(value)) {
        text << std::fixed << std::setprecision(0) << value;
        return text.str();
    }
    text << std::fixed << std::setprecision(3) << value;
    std::string digits = text.str();
    if (digits.find('.') != std::string::npos) {
        digits.erase(digits.find_last_not_of('0') + 1);
        if (digits.back() == '.') {
            digits.pop_back();
        }
    }
    return digits;
}

// A field of exactly one metre, stored as single-precision voxel sizes (120
// voxels of 8.333333 mm), comes out a few parts in ten million beyond it.
constexpr double kStoredSizeSlack = 1e-6;

// Millimetres in one unit of the header's voxel sizes, as the image readers
// scale them: a head stored in micrometres (or in metres) has the field it
// has in millimetres.
double millimetresPerUnit(int spatialUnit)
{
    constexpr int kMetre = 1;
    constexpr int kMicrometre = 3;
    switch (spatialUnit) {
    case kMetre: return 1e3;
    case kMicrometre: return 1e-3;
    default: return 1.0;
    }
}

}  // namespace

bool isSupportedField(const Millimetres& field)
{
    for (const double extent : field) {
        if (!(extent <= kSupportedFieldMm * (1.0 + kStoredSizeSlack))) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> voxelCount(const Sizes& size)
{
    // An empty axis empties the grid, whatever the others hold.
    for (const std::uint64_t extent : size) {
        if (extent == 0) {
            return 0;
        }
    }
    std::uint64_t count = 1;
    for (const std::uint64_t extent : size) {
        if (count > std::numeric_limits<std::uint64_t>::max() / extent) {
            return std::nullopt;
        }
        count *= extent;
    }
    return count;
}

std::optional<std::uint32_t> voxelsAlong(double extent, double spacing)
{
    const double voxels = extent / spacing + 0.5;
    // Compared in double before the conversion, which beyond the type's range
    // would be undefined (and in practice wrapped).
    if (!(voxels >= 0.0 && voxels < 4294967296.0)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(voxels);
}

Millimetres fieldOf(const Sizes& size, const Millimetres& spacing)
{
    Millimetres field{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        field[axis] = static_cast<double>(size[axis]) * std::fabs(spacing[axis]);
    }
    return field;
}

std::string fieldTooLarge(const Millimetres& field)
{
    return "The image's field of view is too large: " + millimetres(field[0]) + " x " + millimetres(field[1]) + " x " +
           millimetres(field[2]) + " mm, and at most " + millimetres(kSupportedFieldMm) +
           " mm along each axis is supported";
}

void requireSupportedField(const Millimetres& field, const std::string& path)
{
    if (!isSupportedField(field)) {
        throw std::invalid_argument(fieldTooLarge(field) + ": " + path);
    }
}

void requireSupportedFieldOfFile(const std::string& path)
{
    requireSupportedFieldOfFile(nifti::inspectNiftiFile(path), path);
}

void requireSupportedFieldOfFile(const nifti::NiftiFileInfo& info, const std::string& path)
{
    Sizes size{1, 1, 1};
    Millimetres spacing{1.0, 1.0, 1.0};
    for (int axis = 0; axis < 3 && axis < info.dimensionCount; ++axis) {
        size[axis] = static_cast<std::uint64_t>(info.dims[axis + 1]);
        spacing[axis] = info.geometry.pixdim[axis + 1] * millimetresPerUnit(info.geometry.spatialUnit);
    }
    requireSupportedField(fieldOf(size, spacing), path);
}

}  // namespace Common::grid
