// Both NIfTI readers against nibabel, on crafted files (qform/sform rules,
// scaled integers, big-endian, 4-D, NIfTI-2 twins) and on every 3-D or 4-D
// image shipped in nibabel's test data. The expected values come from
// scripts/fixtures/nifti_reference.py.

#include "common/Nifti2Reader.h"
#include "common/NiftiFileInfo.h"
#include "common/NiftiIO.h"
#include "common/SameGeometry.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkNiftiImageIO.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {
// One record of the script's manifest. The vectors shape and spacing have an entry per axis
// checked, direction is a 3 x 3 matrix stored row by row, and voxels are in buffer order. An empty
// twin means that there is no counterpart to compare with.
struct Reference {
    std::string file;
    std::string twin;
    int version = 0;
    std::vector<std::size_t> shape;
    std::vector<double> spacing, origin, direction;
    std::vector<float> voxels;
};

// Reads until extraction fails, at the end of the line or at the first text that is not a number.
// The caller must have taken the key off the line already.
std::vector<double> numbers(std::istringstream& line)
{
    std::vector<double> values;
    for (double v; line >> v;)
        values.push_back(v);
    return values;
}

// Reads 32-bit floats in the host's byte order; leftover bytes too few for a float make the read
// fail and are dropped.
std::vector<float> readRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<float> values;
    for (float v; in.read(reinterpret_cast<char*>(&v), sizeof v);)
        values.push_back(v);
    return values;
}

// Each line is a key followed by its values and fills in the current record until "end" completes
// it. Lines with unknown keys are skipped, and a record without its "end" is not returned. Paths
// are read up to the first space.
std::vector<Reference> parseManifest(const std::string& path)
{
    std::vector<Reference> references;
    std::ifstream in(path);
    Reference current;
    for (std::string text; std::getline(in, text);) {
        std::istringstream line(text);
        std::string key;
        line >> key;
        if (key == "file")
            line >> current.file;
        else if (key == "twin")
            line >> current.twin;
        else if (key == "version")
            line >> current.version;
        else if (key == "shape")
            for (double v : numbers(line))
                current.shape.push_back(static_cast<std::size_t>(v));
        else if (key == "spacing")
            current.spacing = numbers(line);
        else if (key == "origin")
            current.origin = numbers(line);
        else if (key == "direction")
            current.direction = numbers(line);
        else if (key == "voxels") {
            std::string raw;
            line >> raw;
            current.voxels = readRaw(raw);
        } else if (key == "end") {
            references.push_back(current);
            // Starting afresh keeps an optional value such as twin, and the appended shape, from
            // carrying over into the next record.
            current = Reference{};
        }
    }
    return references;
}

// Runs the reference script once for the whole suite, since the tests only read its results. The
// directory must outlive the last test because tests load the crafted files from it again.
class NiftiReference : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory = std::make_unique<TestSupport::TemporaryDirectory>();
        // The argument list begins with the program's own name, as argv does; the script receives
        // the directory to write into.
        const auto result = TestSupport::runProgram(
            "/usr/bin/python3", {"python3", std::string(RIDIZOVE_SOURCE_DIR) + "/scripts/fixtures/nifti_reference.py",
                                 directory->path().string()});
        // A failed script ends the setup here with its error output, before any manifest is
        // parsed.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        references = parseManifest(directory->file("manifest.txt"));
    }
    // Removes the directory object at the end of the suite and not at program exit, when static
    // objects are destroyed.
    static void TearDownTestSuite() { directory.reset(); }

    static std::unique_ptr<TestSupport::TemporaryDirectory> directory;
    static std::vector<Reference> references;
};
std::unique_ptr<TestSupport::TemporaryDirectory> NiftiReference::directory;
std::vector<Reference> NiftiReference::references;

// Spacing is compared relative to its size and the origin by a fixed 1e-4, for the spatial axes
// alone. The direction check covers the 3 x 3 spatial part even for a 4-D image.
template <typename TImage>
void expectGeometry(const TImage* image, const Reference& ref, unsigned int axes, bool identityDirection)
{
    for (unsigned int i = 0; i < axes; ++i) {
        EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[i], ref.shape[i]) << "axis " << i;
        EXPECT_NEAR(image->GetSpacing()[i], ref.spacing[i], 1e-6 * std::abs(ref.spacing[i])) << "axis " << i;
        if (i < 3) {
            EXPECT_NEAR(image->GetOrigin()[i], ref.origin[i], 1e-4) << "axis " << i;
        }
    }
    for (unsigned int r = 0; r < 3; ++r)
        for (unsigned int c = 0; c < 3; ++c) {
            // The matrix is stored by rows, so row 1, column 2 is element 5.
            const double expected = identityDirection ? (r == c ? 1.0 : 0.0) : ref.direction[r * 3 + c];
            EXPECT_NEAR(image->GetDirection()[r][c], expected, 1e-5) << "row " << r << " column " << c;
        }
}

// Counts the mismatches and reports them once, since a failure per voxel would flood the output.
// The count may cover just the leading part of the reference, but never more than it holds.
void expectVoxels(const float* voxels, std::size_t count, const Reference& ref)
{
    ASSERT_LE(count, ref.voxels.size());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float expected = ref.voxels[i];
        // ITK reads NaN and infinite voxels as 0.
        const float wanted = std::isfinite(expected) ? expected : 0.0F;
        // The tolerance is relative above magnitude 1 and a flat 1e-6 below it: 1000 may be off by
        // 0.001.
        if (std::abs(voxels[i] - wanted) > 1e-6F * std::max(1.0F, std::abs(wanted)))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0U) << "of " << count << " voxels";
}

// The other tests loop over the references and would pass on an empty list, so this one sets the
// least that must be there.
TEST_F(NiftiReference, CoversShippedImagesIncludingNifti2BigEndianAnd4D)
{
    int shipped = 0, nifti2 = 0, fourD = 0;
    for (const Reference& ref : references) {
        // Shipped images are told from crafted ones by "nibabel" in their path.
        if (ref.file.find("nibabel") == std::string::npos)
            continue;
        ++shipped;
        nifti2 += ref.version == 2;
        fourD += ref.shape.size() == 4;
    }
    EXPECT_GE(shipped, 7);
    EXPECT_GE(nifti2, 1);
    EXPECT_GE(fourD, 3);
}

// More than one volume: the 3-D loader refuses the file.
bool seriesOfVolumes(const Reference& ref)
{
    // A fourth axis of size 1 is a single volume, which loadImage accepts.
    return ref.shape.size() == 4 && ref.shape[3] > 1;
}

TEST_F(NiftiReference, LoadImageMatchesNibabel)
{
    for (const Reference& ref : references) {
        SCOPED_TRACE(ref.file);
        if (seriesOfVolumes(ref)) {
            EXPECT_THROW(Common::nifti::loadImage(ref.file), std::runtime_error);
            continue;
        }
        const auto image = Common::nifti::loadImage(ref.file);
        // ITK gives a 4-D file read as 3-D its default direction.
        expectGeometry(image.GetPointer(), ref, 3, ref.shape.size() == 4);
        // A 4-D file that gets here has one volume, so this product covers its voxels too.
        const std::size_t count = ref.shape[0] * ref.shape[1] * ref.shape[2];
        expectVoxels(image->GetBufferPointer(), count, ref);
    }
}

TEST_F(NiftiReference, LoadImage4DMatchesNibabel)
{
    for (const Reference& ref : references) {
        if (ref.shape.size() != 4)
            continue;
        SCOPED_TRACE(ref.file);
        const auto image = Common::nifti::loadImage4D(ref.file);
        // The 4-D loader must keep the stored direction, unlike the single-volume case above.
        expectGeometry(image.GetPointer(), ref, 4, false);
        expectVoxels(image->GetBufferPointer(), ref.voxels.size(), ref);
    }
}

// The NIfTI library reads NIfTI-1 too, so on every NIfTI-1 file its path must
// give exactly what ITK's reader gives.
TEST_F(NiftiReference, NiftiLibraryPathMatchesItkOnNifti1Files)
{
    for (const Reference& ref : references) {
        if (ref.version != 1)
            continue;
        SCOPED_TRACE(ref.file);
        // readWithNiftiLibrary takes the inspection result as input, so the file is inspected
        // first. Series are not skipped, since both readers are called directly and not through
        // loadImage.
        const auto info = Common::nifti::inspectNiftiFile(ref.file);
        auto reader = itk::ImageFileReader<Common::FloatImage>::New();
        // Setting the reader explicitly avoids depending on which image formats are registered
        // with ITK's factories.
        reader->SetImageIO(itk::NiftiImageIO::New());
        reader->SetFileName(ref.file);
        reader->Update();
        const Common::FloatImagePointer viaItk = reader->GetOutput();
        const auto viaLibrary = Common::nifti::readWithNiftiLibrary(ref.file, info);
        CommonTest::expectSameGeometry(viaLibrary.GetPointer(), viaItk.GetPointer());
        const std::size_t count = viaItk->GetLargestPossibleRegion().GetNumberOfPixels();
        const float* a = viaItk->GetBufferPointer();
        const float* b = viaLibrary->GetBufferPointer();
        // A byte comparison also tells -0 from 0, which == would treat as equal.
        EXPECT_EQ(std::memcmp(a, b, count * sizeof(float)), 0);  // bit for bit, NaN voxels included
    }
}

// A NIfTI-2 file holding the same header values as a NIfTI-1 file loads with
// the same geometry.
TEST_F(NiftiReference, Nifti2TwinsLoadLikeTheirNifti1Originals)
{
    int twins = 0;
    for (const Reference& ref : references) {
        if (ref.twin.empty())
            continue;
        ++twins;
        SCOPED_TRACE(ref.file);
        // Twins that are series need the 4-D loader, which also brings the fourth axis into the
        // comparison.
        if (seriesOfVolumes(ref)) {
            const auto twin = Common::nifti::loadImage4D(ref.file);
            const auto original = Common::nifti::loadImage4D(ref.twin);
            CommonTest::expectSameGeometry(twin.GetPointer(), original.GetPointer());
            continue;
        }
        const auto twin = Common::nifti::loadImage(ref.file);
        const auto original = Common::nifti::loadImage(ref.twin);
        CommonTest::expectSameGeometry(twin.GetPointer(), original.GetPointer());
    }
    // Guards against a manifest with few or no twins, on which the loop would pass without
    // comparing much.
    EXPECT_GE(twins, 10);
}
}  // namespace
