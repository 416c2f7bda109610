#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The sizes of the grids the program lays over an image's field of view,
// counted in arithmetic that cannot wrap, and the largest field it lays them
// over. A brain PET, also one reconstructed on a whole-body scanner (a
// transaxial field of up to about 800 mm, an axial one of a few hundred),
// lies well within it; a whole-body series (about two metres) does not.
namespace Common::nifti {
struct NiftiFileInfo;
}

namespace Common::grid {

// Along each axis, in millimetres.
inline constexpr double kSupportedFieldMm = 1000.0;

// The most voxels a grid laid over an image's field may hold: 512 MiB of
// float voxels (the 3 mm grid over the whole supported field holds 37 million).
inline constexpr std::uint64_t kLargestGridVoxels = std::uint64_t{1} << 27;

using Sizes = std::array<std::uint64_t, 3>;
using Millimetres = std::array<double, 3>;

// nx * ny * nz; nothing when the product does not fit in 64 bits.
std::optional<std::uint64_t> voxelCount(const Sizes& size);

// The voxels along one axis of a grid of `spacing` mm over `extent` mm,
// halves rounded up (4.5 mm at 3 mm: 2); nothing when that is not a finite
// number below 2^32 (the axis size the image library keeps).
std::optional<std::uint32_t> voxelsAlong(double extent, double spacing);

// The extent of a field: size times spacing along each axis, in mm.
Millimetres fieldOf(const Sizes& size, const Millimetres& spacing);

// Whether the field is at most kSupportedFieldMm along each axis (up to the
// rounding of voxel sizes stored in single precision), and finite.
bool isSupportedField(const Millimetres& field);

// "The image's field of view is too large: 2000 x 2000 x 800 mm, and at most
// 1000 mm along each axis is supported" (no path).
std::string fieldTooLarge(const Millimetres& field);

// Throws std::invalid_argument, in one line that ends with ": " and `path`,
// unless isSupportedField.
void requireSupportedField(const Millimetres& field, const std::string& path);

// The same for the NIfTI file at `path`, from its header alone (its sizes and
// voxel sizes), before its voxels are read. A file that is no readable NIfTI
// is refused by the header inspection's own message.
void requireSupportedFieldOfFile(const std::string& path);
// The same from a header already read.
void requireSupportedFieldOfFile(const nifti::NiftiFileInfo& info, const std::string& path);

}  // namespace Common::grid
