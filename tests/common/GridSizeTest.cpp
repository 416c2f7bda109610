#include "common/GridSize.h"

#include "support/DamagedNifti.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Common::grid::Millimetres;
using Common::grid::Sizes;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Products that plain 64-bit multiplication would wrap (to 0, or to a small
// count that a buffer of that size would then be indexed far past) are
// refused; every product that fits is exact.
TEST(GridSize, VoxelCountRefusesProductsThatWouldWrap)
{
    struct Row {
        Sizes size;
        std::optional<std::uint64_t> count;
    };
    const Row rows[] = {
        {{85, 85, 64}, 462400},
        {{1u << 22, 1u << 22, 1u << 20}, std::nullopt},  // 2^64: wraps to 0
        {{(1u << 22) + 1, 1u << 22, 1u << 20}, std::nullopt},
        {{1u << 21, 1u << 21, 1u << 21}, std::uint64_t{1} << 63},
        {{kMax, 1, 1}, kMax},
        {{kMax, 2, 1}, std::nullopt},
        {{3, kMax / 2, 1}, std::nullopt},
        {{0, kMax, kMax}, 0},
        {{kMax, kMax, 0}, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Common::grid::voxelCount(row.size), row.count)
            << row.size[0] << " x " << row.size[1] << " x " << row.size[2];
    }
}

// The voxels along one axis are counted in double and refused before the
// conversion to the library's 32-bit axis size could wrap.
TEST(GridSize, VoxelsAlongAnAxisRefuseCountsBeyondThirtyTwoBits)
{
    struct Row {
        double extent;
        double spacing;
        std::optional<std::uint32_t> voxels;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {256.0, 2.0, 128},
        {4.5, 3.0, 2},  // halves round up
        {1.4, 3.0, 0},  // thinner than half a voxel: the caller's to refuse
        {12582912.0, 3.0, 4194304},
        {3.0 * 4294967295.0, 3.0, 4294967295u},
        {3.0 * 4294967296.0, 3.0, std::nullopt},
        {1e300, 3.0, std::nullopt},
        {inf, 3.0, std::nullopt},
        {std::nan(""), 3.0, std::nullopt},
        {256.0, 0.0, std::nullopt},
        {-10.0, 3.0, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Common::grid::voxelsAlong(row.extent, row.spacing), row.voxels)
            << row.extent << " mm at " << row.spacing << " mm";
    }
}

std::string refusal(const Millimetres& field, const std::string& path)
{
    try {
        Common::grid::requireSupportedField(field, path);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return {};
}

// A brain PET, also from a whole-body scanner, is accepted up to one metre
// along each axis, the limit included; a larger field is refused in one line
// naming its size, the limit and the file.
TEST(GridSize, FieldsBeyondOneMetreAlongAnAxisAreRefusedByName)
{
    struct Row {
        Millimetres field;
        std::string message;  // empty: accepted
    };
    const Row rows[] = {
        {{264.0, 264.0, 190.0}, ""},
        {{800.0, 800.0, 300.0}, ""},
        {{1000.0, 1000.0, 1000.0}, ""},
        {{1000.0004, 999.9999, 256.0}, ""},  // one metre in single-precision voxel sizes
        {{1000.01, 256.0, 256.0},
         "The image's field of view is too large: 1000.01 x 256 x 256 mm, and at most 1000 mm along each axis is "
         "supported: scan.nii"},
        {{700.0, 700.0, 2000.0},
         "The image's field of view is too large: 700 x 700 x 2000 mm, and at most 1000 mm along each axis is "
         "supported: scan.nii"},
        {{12582912.0, 12582912.0, 3145728.0},
         "The image's field of view is too large: 12582912 x 12582912 x 3145728 mm, and at most 1000 mm along each "
         "axis is supported: scan.nii"},
        {{24.5, 8.0, std::nan("")},
         "The image's field of view is too large: 24.5 x 8 x nan mm, and at most 1000 mm along each axis is "
         "supported: scan.nii"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(refusal(row.field, "scan.nii"), row.message) << row.field[0];
    }
}

// From the header alone: the sizes times the voxel sizes of the first three
// axes (also of a series), in millimetres whatever unit the header names, as
// the image readers scale them.
TEST(GridSize, FileFieldComesFromItsHeader)
{
    constexpr int kAsWritten = -1, kMetre = 1, kMillimetre = 2, kMicrometre = 3;
    struct Row {
        std::vector<std::int64_t> dims;
        std::vector<double> sizes;
        int unit;
        std::string refusedField;  // empty: accepted
    };
    const Row rows[] = {
        {{8, 8, 8}, {125.0, 125.0, 125.0}, kAsWritten, ""},
        {{76, 8, 8}, {13.157895, 125.0, 125.0}, kAsWritten, ""},  // 1000.00003 mm in single precision
        {{8, 8, 8}, {87.5, 87.5, 250.0}, kAsWritten, "700 x 700 x 2000"},
        {{8, 8, 8, 2}, {125.0, 125.0, 125.0}, kAsWritten, ""},
        {{8, 8, 8, 2}, {1000.0, 1000.0, 1000.0}, kAsWritten, "8000 x 8000 x 8000"},
        {{8, 8, 8}, {1572864.0, 1572864.0, 393216.0}, kAsWritten, "12582912 x 12582912 x 3145728"},
        {{8, 8, 8}, {125.0, 125.0, 125.0}, kMillimetre, ""},
        {{8, 8, 8}, {33000.0, 33000.0, 23750.0}, kMicrometre, ""},
        {{8, 8, 8}, {0.033, 0.033, 0.02375}, kMetre, ""},
        {{8, 8, 8}, {0.25, 0.25, 0.25}, kMetre, "2000 x 2000 x 2000"},
        {{8, 8, 8}, {250.0, 250.0, 250.0}, kMicrometre, ""},
        {{8, 8, 8}, {200000.0, 200.0, 200.0}, kMicrometre, "1600 x 1.6 x 1.6"},
    };
    TestSupport::TemporaryDirectory dir;
    for (const int version : {1, 2}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(row.sizes[2]) + " in unit " + std::to_string(row.unit));
            const std::vector<double> sform{row.sizes[0], 0, 0, 0, 0, row.sizes[1], 0, 0, 0, 0, row.sizes[2], 0};
            std::string bytes = DamagedNifti::imagePlacedBy(version, row.dims, row.sizes, sform);
            if (row.unit != kAsWritten) {
                const std::size_t at = version == 1 ? 123 : 500;
                bytes[at] = static_cast<char>((bytes[at] & ~0x07) | row.unit);
            }
            const std::string path = DamagedNifti::write(dir.path(), {"field.nii", bytes});
            std::string told;
            try {
                Common::grid::requireSupportedFieldOfFile(path);
            } catch (const std::invalid_argument& error) {
                told = error.what();
            }
            EXPECT_EQ(told, row.refusedField.empty()
                                ? ""
                                : "The image's field of view is too large: " + row.refusedField +
                                      " mm, and at most 1000 mm along each axis is supported: " + path);
        }
    }
}

}  // namespace
