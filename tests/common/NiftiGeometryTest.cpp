// How the readers treat an orientation or a voxel size that ITK's reader
// cannot use: refused in one line of the program's own words naming the file,
// from the header before any work where the header shows it; every file ITK
// reads is still read as ITK reads it.

#include "common/LoaderRefusals.h"
#include "common/NiftiFileInfo.h"
#include "common/NiftiIO.h"
#include "common/SameGeometry.h"
#include "support/DamagedNifti.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkNiftiImageIO.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The image as ITK's own reader gives it.
template <typename TImage>
typename TImage::Pointer readWithItk(const std::string& path)
{
    auto reader = itk::ImageFileReader<TImage>::New();
    reader->SetImageIO(itk::NiftiImageIO::New());
    reader->SetFileName(path);
    reader->Update();
    return reader->GetOutput();
}

std::string sformMessage(const std::string& path)
{
    return "NIfTI file declares an orientation (sform) that is not a rotation scaled by its voxel sizes (pixdim): " +
           path;
}

enum class Outcome {
    Loads,              // as ITK's reader gives it
    RefusedFromHeader,  // by inspectNiftiFile already, with the orientation message
    RefusedOnReading,   // ITK's reader refuses it: the loaders say why in the same words
    Unreadable,         // ITK's reader refuses it for another reason
};

struct SformCase {
    std::string name;  // ".nii.gz" and "nifti2" in the name choose the reading path
    std::vector<std::int64_t> dims;
    std::vector<double> sizes;
    std::vector<double> rows;  // sform rows x, y, z, each ending in its offset
    Outcome outcome;
    bool withQform = false;
};

std::string bytesOf(const SformCase& row, int version, bool gzipped)
{
    const std::string bytes = DamagedNifti::imagePlacedBy(version, row.dims, row.sizes, row.rows, row.withQform);
    return gzipped ? DamagedNifti::gzip(bytes) : bytes;
}

// ITK's reader tolerates in an sform an axis length 0.001 off its pixdim and
// unit axes 0.0001 off orthogonal; beyond that it refuses the file unless a
// qform is there to fall back on. The header check refuses what lies a quarter
// beyond; in between, the loaders turn the reader's refusal into the same
// message.
TEST(NiftiGeometry, SformsTheReaderRefusesAreRefusedInOneLineNamingTheFile)
{
    const std::vector<std::int64_t> volume{8, 8, 8};
    const std::vector<double> twoMm{2, 2, 2};
    const std::vector<SformCase> cases = {
        {"rotated.nii", volume, {1, 3, 7}, {0, -3, 0, 5, 1, 0, 0, 6, 0, 0, 7, 7}, Outcome::Loads},
        {"flipped.nii.gz", volume, twoMm, {-2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3}, Outcome::Loads},
        {"sheared-within.nii", volume, twoMm, {2, 1e-4, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}, Outcome::Loads},
        {"longer-within-nifti2.nii", volume, twoMm, {2.0005, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}, Outcome::Loads},
        {"sheared-with-qform.nii", volume, twoMm, {2, 1, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}, Outcome::Loads, true},
        {"sheared.nii", volume, twoMm, {2, 1, 0, -8, 0, 2, 0, -8, 0, 0, 2, -8}, Outcome::RefusedFromHeader},
        {"zero.nii.gz", volume, twoMm, std::vector<double>(12, 0.0), Outcome::RefusedFromHeader},
        {"singular-nifti2.nii", volume, twoMm, {2, 0, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0}, Outcome::RefusedFromHeader},
        {"longer.nii", volume, twoMm, {2, 0, 0, 0, 0, 2.01, 0, 0, 0, 0, 2, 0}, Outcome::RefusedFromHeader},
        {"sheared-series.nii", {8, 8, 8, 2}, twoMm, {2, 0, 0, 0, 0, 2, 1, 0, 0, 0, 2, 0}, Outcome::RefusedFromHeader},
        {"longer-at-the-edge.nii", volume, twoMm, {2.0011, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}, Outcome::RefusedOnReading},
        {"longer-at-the-edge-nifti2.nii",
         volume,
         twoMm,
         {2.0011, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0},
         Outcome::RefusedOnReading},
        {"sheared-at-the-edge.nii.gz",
         volume,
         twoMm,
         {2, 2.2e-4, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0},
         Outcome::RefusedOnReading},
        // A plane whose first axis points along z: a rotation, but ITK keeps
        // only the in-plane part of it, which is singular.
        {"plane-edge-on.nii", {8, 8}, twoMm, {0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 0}, Outcome::Unreadable},
    };
    TestSupport::TemporaryDirectory dir;
    for (const SformCase& row : cases) {
        SCOPED_TRACE(row.name);
        const int version = row.name.find("nifti2") != std::string::npos ? 2 : 1;
        const bool gzipped = row.name.find(".gz") != std::string::npos;
        const std::string path = DamagedNifti::write(dir.path(), {row.name, bytesOf(row, version, gzipped)});
        switch (row.outcome) {
        case Outcome::Loads: {
            const std::string twin =
                DamagedNifti::write(dir.path(), {"twin-" + row.name + ".nii", bytesOf(row, 1, false)});
            CommonTest::expectSameGeometry(Common::nifti::loadImage(path).GetPointer(),
                                           readWithItk<Common::FloatImage>(twin).GetPointer());
            break;
        }
        case Outcome::RefusedFromHeader:
            try {
                Common::nifti::inspectNiftiFile(path);
                ADD_FAILURE() << "passed the header check";
            } catch (const std::exception& error) {
                EXPECT_EQ(std::string(error.what()), sformMessage(path));
            }
            for (const std::string& message : CommonTest::refusals(path))
                EXPECT_EQ(message, sformMessage(path));
            break;
        case Outcome::RefusedOnReading:
            EXPECT_NO_THROW(Common::nifti::inspectNiftiFile(path));
            for (const std::string& message : CommonTest::refusals(path))
                EXPECT_EQ(message, sformMessage(path));
            break;
        case Outcome::Unreadable:
            for (const std::string& message : CommonTest::refusals(path))
                EXPECT_EQ(message, "Cannot read NIfTI file: " + path);
            break;
        }
    }
}

// An Analyze 7.5 header (no NIfTI magic) keeps other data where NIfTI keeps
// its transform codes and its sform: whatever those bytes hold, it loads as
// ITK's reader gives it, by its voxel sizes alone.
TEST(NiftiGeometry, AnalyzeHeadersLoadWhateverLiesWhereNiftiKeepsTransforms)
{
    TestSupport::TemporaryDirectory dir;
    const std::string bytes =
        DamagedNifti::imagePlacedBy(1, {8, 8, 8}, {2, 3, 4}, {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0});
    std::string header = bytes.substr(0, 348);
    std::fill(header.begin() + 344, header.end(), '\0');          // no magic
    std::fill(header.begin() + 108, header.begin() + 112, '\0');  // voxels from the image file's start
    const std::string path = DamagedNifti::write(dir.path(), {"analyze.hdr", header});
    DamagedNifti::write(dir.path(), {"analyze.img", bytes.substr(352)});
    const auto image = Common::nifti::loadImage(path);
    CommonTest::expectSameGeometry(image.GetPointer(), readWithItk<Common::FloatImage>(path).GetPointer());
    EXPECT_EQ(image->GetSpacing()[2], 4.0);
}

struct VoxelSizeCase {
    std::string name;
    int version;
    std::vector<std::int64_t> dims;
    std::vector<double> sizes;      // pixdim[1], pixdim[2], ...
    std::string refusal;            // the message before ": <path>"; empty: it loads
    std::vector<double> spacing{};  // as loaded, where it loads
};

// A voxel size of 0, or one too small to use (a denormal, or a NIfTI-2 double
// no single-precision field holds), is refused naming the axis; sizes the
// readers have always taken still load, also where an axis beyond the image's
// own has a size of 0.
TEST(NiftiGeometry, VoxelSizesTooSmallToUseAreRefusedNamingTheAxis)
{
    const std::string tooSmall = "NIfTI file declares a voxel size too small to use ";
    const std::vector<VoxelSizeCase> cases = {
        {"denormal.nii", 1, {8, 8, 8}, {1e-40, 2, 2}, tooSmall + "(pixdim[1] = 9.99995e-41)"},
        {"tiny.nii.gz", 1, {8, 8, 8}, {2, 2, 1e-30}, tooSmall + "(pixdim[3] = 1e-30)"},
        {"below-float-nifti2.nii", 2, {8, 8, 8}, {2, 1e-50, 2}, tooSmall + "(pixdim[2] = 1e-50)"},
        {"below-a-nanometre.nii", 1, {8, 8, 8}, {5e-7, 2, 2}, tooSmall + "(pixdim[1] = 5e-07)"},
        {"series-tiny.nii", 1, {8, 8, 8, 2}, {2, 1e-20, 2}, tooSmall + "(pixdim[2] = 1e-20)"},
        {"zero.nii",
         1,
         {8, 8, 8},
         {2, 0, 2},
         "NIfTI file declares a voxel size that is not positive (pixdim[2] = 0.000000)"},
        {"micrometre.nii", 1, {8, 8, 8}, {1e-3, 2, 2}, "", {1e-3, 2, 2}},
        {"plane-without-depth.nii.gz", 1, {8, 8}, {2, 3, 0}, "", {2, 3, 1}},
        {"series-without-frame-time.nii", 1, {8, 8, 8, 3}, {2, 2, 2, 0}, "", {2, 2, 2, 1}},
    };
    TestSupport::TemporaryDirectory dir;
    for (const VoxelSizeCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<double> rows(12, 0.0);
        for (std::size_t axis = 0; axis < 3; ++axis)
            rows[4 * axis + axis] = row.sizes[axis];
        std::string bytes = DamagedNifti::imagePlacedBy(row.version, row.dims, row.sizes, rows);
        if (row.name.find(".gz") != std::string::npos)
            bytes = DamagedNifti::gzip(bytes);
        const std::string path = DamagedNifti::write(dir.path(), {row.name, bytes});
        if (!row.refusal.empty()) {
            for (const std::string& message : CommonTest::refusals(path))
                EXPECT_EQ(message, row.refusal + ": " + path);
            continue;
        }
        const bool series = row.dims.size() == 4;
        const auto image = Common::nifti::loadImage4D(path);
        for (std::size_t axis = 0; axis < row.spacing.size(); ++axis)
            EXPECT_NEAR(image->GetSpacing()[axis], row.spacing[axis], 1e-6 * row.spacing[axis]) << "axis " << axis;
        if (!series) {
            EXPECT_NEAR(Common::nifti::loadImage(path)->GetSpacing()[0], row.spacing[0], 1e-6 * row.spacing[0]);
        }
    }
}
}  // namespace
