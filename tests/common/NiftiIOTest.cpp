/*
 * Exercises the NIfTI load and save functions through real files. Tests build images in memory or
 * patch raw header bytes at fixed offsets, write them to a temporary directory, and then compare
 * what loads back or check the exception. Refusals matter as much as successes: a refusal's
 * message is expected to name the file, and a save that fails must leave the directory as it was.
 * Images small enough to work out by hand serve the exact comparisons, while larger ones serve the
 * truncation and disk-limit cases. The tests share no state, and the one that changes the process
 * umask puts it back before going on to its pipe check.
 */
#include "common/NiftiIO.h"
#include "common/LoaderRefusals.h"
#include "common/NiftiFileInfo.h"
#include "common/SameGeometry.h"
#include "support/DamagedNifti.h"
#include "support/FileSizeCap.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace {
using Common::FloatImage;

// Stream-buffer iterators copy raw bytes, so whitespace and nulls survive. A file that cannot be
// opened gives an empty string.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller loads it. An existing file is truncated first.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The string is stored as one gzip stream; gzclose writes the pending data and the closing
// checksum and length, so the file is complete only after it.
void writeGzip(const std::string& path, const std::string& bytes)
{
    gzFile file = gzopen(path.c_str(), "wb");
    gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(file);
}

// Overwrites sizeof(T) bytes at a header offset in the host's byte order. Callers spell out T
// because it sets the width of the field, and the string must already reach offset + sizeof(T).
// Copying with memcpy works at any alignment.
template <typename T>
void put(std::string& bytes, std::size_t offset, T value)
{
    std::memcpy(&bytes[offset], &value, sizeof(T));
}

// A NIfTI-2 single file of int16 voxels with a qform (rotation about z by 90
// degrees, offset 10, -20, 30) and the given sizes.
std::string nifti2File(const std::vector<std::int64_t>& dims, const std::vector<std::int16_t>& voxels)
{
    // 540 header bytes plus four zero bytes meaning that no header extension follows; the voxels
    // are appended from 544, which must agree with vox_offset below.
    std::string bytes(544, '\0');
    // The header's own size comes first and tells the versions apart: 540 for NIfTI-2, 348 for
    // NIfTI-1.
    put<std::int32_t>(bytes, 0, 540);
    // The length is given as 8 because the magic contains a null. The "+" form says that header
    // and voxels share one file.
    std::memcpy(&bytes[4], "n+2\0\r\n\032\n", 8);
    put<std::int16_t>(bytes, 12, 4);   // datatype int16
    put<std::int16_t>(bytes, 14, 16);  // bitpix
    // dim[0] at offset 16 holds the number of axes and the sizes follow from 24, so {2, 3, 4} is
    // stored as 3, 2, 3, 4.
    put<std::int64_t>(bytes, 16, static_cast<std::int64_t>(dims.size()));
    for (std::size_t i = 0; i < dims.size(); ++i)
        put<std::int64_t>(bytes, 24 + 8 * i, dims[i]);
    // pixdim[0] is the qform's handedness factor, where 1 leaves the z axis unflipped; the voxel
    // sizes 2, 3 and 4 differ so that swapped axes show.
    const double pixdim[8] = {1.0, 2.0, 3.0, 4.0, 1.0, 1.0, 1.0, 1.0};
    for (int i = 0; i < 8; ++i)
        put<double>(bytes, 104 + 8 * i, pixdim[i]);
    put<std::int64_t>(bytes, 168, 544);       // vox_offset
    // The intercept stays 0 from the zero fill, so with slope 1 the stored integers are the voxel
    // values.
    put<double>(bytes, 176, 1.0);             // scl_slope
    // A positive code puts the quaternion fields to use; the sform code at 348 stays 0, so the
    // geometry can come from the qform alone.
    put<std::int32_t>(bytes, 344, 1);         // qform_code
    put<double>(bytes, 352, 0.0);             // quatern_b
    put<double>(bytes, 360, 0.0);             // quatern_c
    // A turn by an angle t about z has d = sin(t / 2), here sin 45 degrees; the reader derives the
    // missing a as sqrt(1 - b*b - c*c - d*d), also sqrt(0.5).
    put<double>(bytes, 368, std::sqrt(0.5));  // quatern_d: 90 degrees about z
    put<double>(bytes, 376, 10.0);            // qoffset_x
    put<double>(bytes, 384, -20.0);           // qoffset_y
    put<double>(bytes, 392, 30.0);            // qoffset_z
    for (std::int16_t v : voxels)
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

// A 2 x 3 x 4 image whose sizes, spacings and origin all differ by axis, so a swapped axis or lost
// sign cannot go unnoticed. Its values run from -3 to 8.5 in steps of 0.5, which float holds
// exactly, so tests may compare them for equality.
Common::FloatImagePointer gridImage()
{
    auto image = FloatImage::New();
    FloatImage::RegionType region;
    region.SetSize({{2, 3, 4}});
    image->SetRegions(region);
    const double spacing[3] = {1.5, 2.0, 2.5};
    image->SetSpacing(spacing);
    const double origin[3] = {-10.0, 4.5, 7.25};
    image->SetOrigin(origin);
    FloatImage::DirectionType direction;
    direction.Fill(0.0);
    // A quarter turn about z: the first image axis points along +y and the second along -x.
    direction[0][1] = -1.0;
    direction[1][0] = 1.0;
    direction[2][2] = 1.0;
    image->SetDirection(direction);
    image->Allocate();
    float* v = image->GetBufferPointer();
    for (int i = 0; i < 24; ++i)
        v[i] = 0.5F * static_cast<float>(i) - 3.0F;
    return image;
}

TEST(NiftiIO, SaveAndLoadKeepVoxelsAndGeometryPlainAndCompressed)
{
    TestSupport::TemporaryDirectory dir;
    const auto image = gridImage();
    for (const char* name : {"plain.nii", "packed.nii.gz"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        Common::nifti::saveImage(image, path);
        const std::string bytes = readBytes(path);
        // Gzip data starts with 0x1f 0x8b. The casts are needed because 0x8b in a signed char is
        // negative and would never equal the constant.
        const bool gzip = bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
                          static_cast<unsigned char>(bytes[1]) == 0x8b;
        // Compression has to follow from the file name: present for .nii.gz and absent for .nii.
        EXPECT_EQ(gzip, std::string(name).find(".gz") != std::string::npos);

        const auto loaded = Common::nifti::loadImage(path);
        CommonTest::expectSameGeometry(loaded.GetPointer(), image.GetPointer());
        EXPECT_TRUE(std::equal(image->GetBufferPointer(), image->GetBufferPointer() + 24, loaded->GetBufferPointer()));
    }
}

TEST(NiftiIO, BinaryImagesAreStoredAsBytesAndLoadAsFloat)
{
    TestSupport::TemporaryDirectory dir;
    auto mask = Common::BinaryImage::New();
    Common::BinaryImage::RegionType region;
    region.SetSize({{3, 2, 2}});
    mask->SetRegions(region);
    // The true argument zero-fills the buffer, so every voxel not set below is background.
    mask->Allocate(true);
    mask->SetPixel({{1, 0, 1}}, 1);
    mask->SetPixel({{2, 1, 0}}, 1);
    const std::string path = dir.file("mask.nii");
    Common::nifti::saveBinaryImage(mask, path);
    // 352 is the 348-byte header plus four extension bytes, and 12 is 3 * 2 * 2 voxels; stored as
    // float they would take 48 bytes.
    EXPECT_EQ(readBytes(path).size(), 352U + 12U);  // one byte per voxel
    Common::nifti::saveBinaryImage(mask, path);     // overwriting is fine

    const auto loaded = Common::nifti::loadImage(path);
    EXPECT_EQ(loaded->GetPixel({{1, 0, 1}}), 1.0F);
    EXPECT_EQ(loaded->GetPixel({{2, 1, 0}}), 1.0F);
    EXPECT_EQ(loaded->GetPixel({{0, 0, 0}}), 0.0F);
}

TEST(NiftiIO, ReadsNifti2PlainAndCompressed)
{
    TestSupport::TemporaryDirectory dir;
    std::vector<std::int16_t> voxels(24);
    // The values run from -50 to 111 without repeats, so a wrong voxel order or a lost sign
    // changes the result.
    for (int i = 0; i < 24; ++i)
        voxels[i] = static_cast<std::int16_t>(i * 7 - 50);
    const std::string bytes = nifti2File({2, 3, 4}, voxels);
    writeBytes(dir.file("n2.nii"), bytes);
    writeGzip(dir.file("n2.nii.gz"), bytes);
    for (const char* name : {"n2.nii", "n2.nii.gz"}) {
        SCOPED_TRACE(name);
        const auto image = Common::nifti::loadImage(dir.file(name));
        EXPECT_EQ(image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{2, 3, 4}}));
        // x varies fastest, so a step in y is 2 voxels and a step in z is 2 * 3 = 6: the index is
        // 23 and the value 23 * 7 - 50 = 111.
        EXPECT_EQ(image->GetPixel({{1, 2, 3}}), static_cast<float>(voxels[1 + 2 * 2 + 3 * 6]));
        EXPECT_EQ(image->GetSpacing()[2], 4.0);
        // RAS (10, -20, 30) is LPS (-10, 20, 30); the x axis points along RAS +y.
        EXPECT_NEAR(image->GetOrigin()[0], -10.0, 1e-9);
        EXPECT_NEAR(image->GetOrigin()[1], 20.0, 1e-9);
        EXPECT_NEAR(image->GetOrigin()[2], 30.0, 1e-9);
        // The quarter turn sends the first axis to RAS +y, which is LPS -y, hence -1 here. The
        // second goes to RAS -x, which is LPS +x, hence +1 in the next check.
        EXPECT_NEAR(image->GetDirection()[1][0], -1.0, 1e-6);
        EXPECT_NEAR(image->GetDirection()[0][1], 1.0, 1e-6);
        EXPECT_NEAR(image->GetDirection()[2][2], 1.0, 1e-6);
    }
    // The 4-D loader accepts a 3-D file and gives it a fourth axis of size 1.
    const auto dynamic = Common::nifti::loadImage4D(dir.file("n2.nii"));
    EXPECT_EQ(dynamic->GetLargestPossibleRegion().GetSize(), (itk::Size<4>{{2, 3, 4, 1}}));
}

// Every bad file ends in an exception naming it, never in a crash or an
// attempt to allocate what the header claims.
TEST(NiftiIO, BadFilesEndInExceptions)
{
    TestSupport::TemporaryDirectory dir;
    Common::nifti::saveImage(gridImage(), dir.file("good.nii"));
    const std::string good = readBytes(dir.file("good.nii"));
    std::vector<std::int16_t> voxels(24, 1);
    const std::string good2 = nifti2File({2, 3, 4}, voxels);

    // Takes the bytes by value, so the good file stays intact and calls can be nested to patch
    // several fields.
    auto withInt16 = [](std::string bytes, std::size_t offset, std::int16_t value) {
        put<std::int16_t>(bytes, offset, value);
        return bytes;
    };
    const auto compressed = DamagedNifti::gzip;
    // One repeated byte makes a big payload that packs into a small stream. The header patched
    // below asks for 1000 x 50 x 1 int16 voxels, 100000 bytes, which this payload covers.
    std::string bigData = good.substr(0, 352) + std::string(200000, '\x11');
    put<std::int16_t>(bigData, 40 + 2, 1000);
    put<std::int16_t>(bigData, 40 + 4, 50);
    put<std::int16_t>(bigData, 40 + 6, 1);
    put<std::int16_t>(bigData, 70, 4);
    put<std::int16_t>(bigData, 72, 16);
    const std::string bigGz = compressed(bigData);
    std::string corruptGz = bigGz;
    // Flips bits in 40 bytes from the middle of the stream, so the gzip header still looks right
    // and the damage appears only while unpacking.
    for (std::size_t i = corruptGz.size() / 2; i < corruptGz.size() / 2 + 40; ++i)
        corruptGz[i] = static_cast<char>(corruptGz[i] ^ 0x5a);

    // A million voxels along each axis is 10^18 voxels, or 2 * 10^18 bytes of int16. That still
    // fits a signed 64-bit integer, so an overflow check alone would not catch it; the size has to
    // be compared with the data present.
    std::string absurd2 = good2;
    for (int i = 1; i <= 3; ++i)
        put<std::int64_t>(absurd2, 16 + 8 * i, 1000000);

    // In the NIfTI-1 cases offset 40 is the number of axes, 42, 44 and 46 are the sizes and 70 is
    // the datatype. The format allows 1 to 7 axes, so 0 and 9 fall just outside or beyond.
    // Literals containing nulls are given an explicit length, or they would end at the first one.
    const std::pair<const char*, std::string> cases[] = {
        {"empty.nii", ""},
        {"text.nii", "hello, this is not an image\n"},
        {"junk.nii", std::string(600, '\x42')},
        {"truncated.nii", good.substr(0, good.size() - 10)},
        {"header-only.nii", good.substr(0, 200)},
        {"truncated2.nii", good2.substr(0, good2.size() - 1)},
        {"absurd.nii", withInt16(withInt16(withInt16(good, 42, 32767), 44, 32767), 46, 32767)},
        {"absurd.nii.gz", compressed(withInt16(withInt16(withInt16(good, 42, 32767), 44, 32767), 46, 32767))},
        {"absurd2.nii.gz", compressed(absurd2)},
        {"absurd2.nii", absurd2},
        {"rank0.nii", withInt16(good, 40, 0)},
        {"rank9.nii", withInt16(good, 40, 9)},
        {"negative.nii", withInt16(good, 44, -3)},
        {"datatype.nii", withInt16(good, 70, 999)},
        {"corrupt.nii.gz", corruptGz},
        {"cut.nii.gz", bigGz.substr(0, bigGz.size() / 2)},
        {"cut-header.nii.gz", bigGz.substr(0, 40)},
        {"gzip-junk.nii.gz", std::string("\x1f\x8b\x08\x00", 4) + std::string(500, '\x7f')},
    };
    // The same bytes go through both loaders, since a 3-D and a 4-D read must each refuse them.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        writeBytes(path, bytes);
        EXPECT_THROW(Common::nifti::loadImage(path), std::exception);
        EXPECT_THROW(Common::nifti::loadImage4D(path), std::exception);
        // EXPECT_THROW discards the exception, so the file is loaded again to look at the message.
        // If nothing is thrown here, the checks above have already failed.
        try {
            Common::nifti::loadImage(path);
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(Common::nifti::loadImage(dir.file("missing.nii")), std::exception);
    // A directory exists and may even open, but it is not an image, so it must be refused as a
    // missing file is.
    EXPECT_THROW(Common::nifti::loadImage(dir.path().string()), std::exception);
    // The large image itself is fine.
    writeBytes(dir.file("big.nii.gz"), bigGz);
    // Shows that the cut and corrupt copies above were refused for their damage and not for the
    // header or size they share with this file.
    EXPECT_EQ(Common::nifti::loadImage(dir.file("big.nii.gz"))->GetLargestPossibleRegion().GetSize()[0], 1000U);
}

// nibabel ships headers without their image files and a 6-D CIFTI file:
// each either loads or ends in an exception.
TEST(NiftiIO, OddShippedFilesLoadOrFailCleanly)
{
    // No particular outcome is prescribed for these files: a loaded image must have voxels and an
    // exception must carry a message.
    const std::string data = "/usr/lib/python3/dist-packages/nibabel/tests/data/";
    for (const char* name : {"nifti1.hdr", "nifti2.hdr", "analyze.hdr", "row_major.dconn.nii"}) {
        SCOPED_TRACE(name);
        try {
            const auto image = Common::nifti::loadImage(data + name);
            EXPECT_GT(image->GetLargestPossibleRegion().GetNumberOfPixels(), 0U);
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()), "");
        }
    }
}

TEST(NiftiIO, SavingIntoAMissingDirectoryFails)
{
    TestSupport::TemporaryDirectory dir;
    // Saving does not create the directories on the way to the file.
    EXPECT_THROW(Common::nifti::saveImage(gridImage(), dir.file("no/such/dir/x.nii")), std::exception);
}

// An image written again keeps the permission bits of the file it replaces,
// each file of a header/image pair its own; a new image takes the usual ones.
// A name that leads to a pipe is written into, not replaced.
TEST(NiftiIO, ReplacedImageKeepsItsPermissionBitsAndAPipeIsWrittenInto)
{
    // Fixes the mask so that a new file gets 0666 without 022, which is 0644, whatever environment
    // the test runs in. The old mask is kept to be restored.
    const mode_t mask = ::umask(022);
    TestSupport::TemporaryDirectory dir;
    const auto modeOf = [](const std::string& path) {
        return static_cast<mode_t>(std::filesystem::status(path).permissions());
    };
    // None of these modes equals the 0644 of a new file, so a save that resets them is caught.
    // 0664 also has the group-write bit that the mask of 022 clears, so it survives only if the
    // mode is set explicitly.
    const struct {
        std::vector<std::string> files;  // the name saved under first
        std::vector<mode_t> modes;
    } cases[] = {
        {{"out.nii"}, {0664}},
        {{"out.nii.gz"}, {0600}},
        {{"pair.hdr", "pair.img"}, {0660, 0640}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.files.front());
        const std::string path = dir.file(each.files.front());
        Common::nifti::saveImage(gridImage(), path);
        for (std::size_t i = 0; i < each.files.size(); ++i) {
            // The first save creates the files with the usual bits; they are then changed so that
            // the second save has something to preserve.
            EXPECT_EQ(modeOf(dir.file(each.files[i])), mode_t{0644});
            std::filesystem::permissions(dir.file(each.files[i]), static_cast<std::filesystem::perms>(each.modes[i]));
        }
        Common::nifti::saveImage(gridImage(), path);
        for (std::size_t i = 0; i < each.files.size(); ++i)
            EXPECT_EQ(modeOf(dir.file(each.files[i])), each.modes[i]) << each.files[i];
        // The replaced image must also still load, which for the pair needs both of its files.
        EXPECT_EQ(Common::nifti::loadImage(path)->GetLargestPossibleRegion().GetSize()[2], 4u);
    }
    ::umask(mask);

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string link = dir.file("piped.nii");
    // On Linux /proc/self/fd/N leads to an open descriptor, so opening this link for writing opens
    // the pipe. A save that renames a finished file over the name would replace the link instead.
    std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(pipeEnds[1]), link);
    // Nothing reads until the save returns, so the output must fit in the pipe's buffer. It does:
    // 352 header bytes and 24 floats make 448 bytes.
    Common::nifti::saveImage(gridImage(), link);
    ::close(pipeEnds[1]);
    std::string piped(1 << 16, '\0');
    // A failed read returns -1, which is clamped to 0 and leaves an empty string for the
    // comparison below to reject. The write end is already closed, so an empty pipe ends the read
    // and does not block it.
    piped.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(pipeEnds[0], piped.data(), piped.size()))));
    ::close(pipeEnds[0]);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    const std::string file = dir.file("file.nii");
    Common::nifti::saveImage(gridImage(), file);
    // What passed through the pipe must be byte for byte what an ordinary file receives.
    EXPECT_EQ(piped, readBytes(file));
}

// 64 * 64 * 64 floats are 1 MiB of voxels, against 96 bytes in gridImage, and the size of the
// first axis, 64 against 2, tells which of the two a file holds.
Common::FloatImagePointer largeImage()
{
    auto image = FloatImage::New();
    FloatImage::RegionType region;
    region.SetSize({{64, 64, 64}});
    image->SetRegions(region);
    image->Allocate();
    float* v = image->GetBufferPointer();
    for (std::size_t i = 0; i < 64 * 64 * 64; ++i)
        v[i] = static_cast<float>(i % 977);
    return image;
}

// A save cut short (a full disk) must neither leave a damaged image nor
// destroy the image that was there before.
TEST(NiftiIO, FailedSaveKeepsTheEarlierImageAndLeavesNoPartialFile)
{
    for (const std::string name : {"out.nii", "out.nii.gz"}) {
        TestSupport::TemporaryDirectory dir;
        const std::string path = dir.file(name);
        Common::nifti::saveImage(gridImage(), path);
        const std::string before = readBytes(path);
        {
            // The inner block limits the cap to the failing save; the checks and the last save run
            // after it has gone out of scope.
            TestSupport::FileSizeCap cap(4096);
            EXPECT_THROW(Common::nifti::saveImage(largeImage(), path), std::exception) << name;
        }
        EXPECT_EQ(readBytes(path), before) << name;
        // The earlier image must be the one entry left; a second would be a temporary or partial
        // file that the failed save did not remove.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 1u) << name;

        // The failure must not block later saves: the same image goes to the same path once the
        // cap is gone.
        Common::nifti::saveImage(largeImage(), path);
        EXPECT_EQ(Common::nifti::loadImage(path)->GetLargestPossibleRegion().GetSize()[0], 64u);
    }
}
// Builds a 64 x 64 x 16 image with the given number of frames and 60 as the spacing of the fourth
// axis. Its spacings and origin are exactly representable in float, so the caller can compare them
// for equality after a round trip.
Common::FloatImage4DPointer seriesImage(unsigned long frames)
{
    auto image = Common::FloatImage4D::New();
    Common::FloatImage4D::RegionType region;
    region.SetSize({{64, 64, 16, frames}});
    image->SetRegions(region);
    const double spacing[4] = {2.0, 2.5, 3.0, 60.0};
    image->SetSpacing(spacing);
    const double origin[4] = {10.0, -20.0, 30.0, 0.0};
    image->SetOrigin(origin);
    Common::FloatImage4D::DirectionType direction;
    direction.SetIdentity();
    // Reversing x and y turns the LPS axes of ITK into the RAS axes of NIfTI, so the stored
    // orientation is a plain identity without rounding.
    direction[0][0] = -1.0;
    direction[1][1] = -1.0;
    image->SetDirection(direction);
    image->Allocate();
    float* v = image->GetBufferPointer();
    // 1013 does not divide the 65536 voxels of a frame, so frames differ: the second starts at
    // 65536 % 1013 = 704, giving 704 * 0.25 = 176 where the first starts at 0. A repeated or
    // misplaced frame therefore shows.
    for (std::size_t i = 0; i < image->GetPixelContainer()->Size(); ++i)
        v[i] = static_cast<float>(i % 1013) * 0.25F;
    return image;
}

// The 4-D save keeps every frame and the geometry, and a save cut short (a
// full disk) or aimed at a missing directory throws and leaves neither a
// damaged file nor a changed earlier one.
TEST(NiftiIO, FourDimensionalSaveIsCheckedAndAllOrNothing)
{
    for (const std::string name : {"series.nii", "series.nii.gz"}) {
        TestSupport::TemporaryDirectory dir;
        const std::string path = dir.file(name);
        const auto image = seriesImage(3);
        Common::nifti::saveImage4D(image, path);
        const auto back = Common::nifti::loadImage4D(path);
        EXPECT_EQ(back->GetLargestPossibleRegion(), image->GetLargestPossibleRegion()) << name;
        EXPECT_EQ(back->GetSpacing(), image->GetSpacing()) << name;
        EXPECT_EQ(back->GetOrigin(), image->GetOrigin()) << name;
        EXPECT_EQ(back->GetDirection(), image->GetDirection()) << name;
        EXPECT_TRUE(std::equal(image->GetBufferPointer(),
                               image->GetBufferPointer() + image->GetPixelContainer()->Size(),
                               back->GetBufferPointer()))
            << name;

        const std::string before = readBytes(path);
        {
            TestSupport::FileSizeCap cap(8192);
            // Five frames in place of three, so that even a complete but unwanted replacement
            // would change the bytes compared below.
            EXPECT_THROW(Common::nifti::saveImage4D(seriesImage(5), path), std::exception) << name;
        }
        EXPECT_EQ(readBytes(path), before) << name;
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 1u) << name;
        EXPECT_THROW(Common::nifti::saveImage4D(image, dir.file("no/such/dir/" + name)), std::exception) << name;
    }
}
}  // namespace

namespace {
// Every damaged file of the shared set ends in an exception naming it, and
// the reason names what is wrong; sound files of every kind load.
TEST(NiftiIO, DamagedFilesAreRefusedNamingTheFileAndTheFault)
{
    TestSupport::TemporaryDirectory dir;
    // Pairs the start of a file's name with text its refusal must contain. A file matching no
    // entry is still checked for its name and for a one-line message, so a new kind of damage
    // needs an entry here to have its reason checked.
    const std::pair<const char*, const char*> reasons[] = {
        {"sform-nan", "non-finite or absurd value in its sform"},
        {"sform-inf", "non-finite or absurd value in its sform"},
        {"sform-beyond", "non-finite or absurd value in its sform"},
        {"sform-huge", "non-finite or absurd value in its sform"},
        {"qform-nan", "non-finite or absurd value in its qform"},
        {"quatern-inf", "non-finite or absurd value in its qform"},
        {"voxel-zero", "voxel size that is not positive"},
        {"voxel-negative", "voxel size that is not positive"},
        {"voxel-nan", "non-finite or absurd voxel size"},
        {"voxel-inf", "non-finite or absurd voxel size"},
        {"voxel-beyond", "non-finite or absurd voxel size"},
        {"sform-zero", "orientation (sform) that is not a rotation scaled by its voxel sizes"},
        {"sform-sheared", "orientation (sform) that is not a rotation scaled by its voxel sizes"},
        {"sform-singular", "orientation (sform) that is not a rotation scaled by its voxel sizes"},
        {"sform-scaled", "orientation (sform) that is not a rotation scaled by its voxel sizes"},
        {"voxel-denormal", "voxel size too small to use (pixdim[1] = "},
        {"voxel-tiny", "voxel size too small to use (pixdim[3] = 1e-30)"},
        {"voxel-below-float", "voxel size too small to use (pixdim[2] = 1e-50)"},
        {"complex64", "complex64"},
        {"complex128", "complex128"},
        {"rgb24", "RGB24"},
        {"rgba32", "RGBA32"},
        {"declares-huge", "more data than"},
        {"lying-trailer", "more data than"},
        {"no-image-file", "Cannot open NIfTI image file"},
    };
    for (const auto& file : DamagedNifti::damagedFiles()) {
        SCOPED_TRACE(file.name);
        const std::string path = DamagedNifti::write(dir.path(), file);
        // The set also contains entries not marked as damaged; for them it is enough that the
        // header inspection accepts the file.
        if (!file.damaged) {
            EXPECT_NO_THROW(Common::nifti::inspectNiftiFile(path));
            continue;
        }
        for (const std::string& message : CommonTest::refusals(path)) {
            EXPECT_NE(message.find(file.name), std::string::npos) << message;
            // One line in the program's words: no ITK text, which names a
            // source file and an object's address over several lines.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            EXPECT_EQ(message.find("ITK"), std::string::npos) << message;
            for (const auto& [prefix, reason] : reasons) {
                // Searching backwards from position 0 can match only at the start, so this tests
                // whether the name begins with the prefix.
                if (file.name.rfind(prefix, 0) == 0) {
                    EXPECT_NE(message.find(reason), std::string::npos) << message;
                }
            }
        }
    }
    // These entries are made directly in the directory and known by name alone. ADD_FAILURE marks
    // a load that wrongly succeeds.
    for (const std::string& name : DamagedNifti::makeSpecialEntries(dir.path())) {
        SCOPED_TRACE(name);
        try {
            Common::nifti::loadImage(dir.file(name));
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
    }
    for (const auto& file : DamagedNifti::soundFiles()) {
        SCOPED_TRACE(file.name);
        const std::string path = DamagedNifti::write(dir.path(), file);
        // A series goes to the 4-D loader because loadImage refuses more than one volume.
        if (file.shape == DamagedNifti::Shape::Series) {
            EXPECT_EQ(Common::nifti::loadImage4D(path)->GetLargestPossibleRegion().GetSize(),
                      (itk::Size<4>{{8, 8, 8, 3}}));
            continue;
        }
        const auto image = Common::nifti::loadImage(path);
        EXPECT_EQ(image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{8, 8, 8}}));
        EXPECT_EQ(image->GetSpacing()[1], 2.0);
        // Index 18 is voxel (2, 2, 0), since 2 + 2 * 8 = 18. The same value is expected of each
        // sound 3-D file, however it is stored.
        EXPECT_EQ(image->GetBufferPointer()[18], 1.5F);
    }
}

// Where one 3-D volume is wanted (a mask, a template, an atlas), a series of
// volumes is refused naming the file rather than read as its first volume;
// a 4-D file of a single volume is that volume.
TEST(NiftiIO, VolumeLoaderRefusesASeriesOfVolumes)
{
    TestSupport::TemporaryDirectory dir;
    for (const auto& file : DamagedNifti::soundFiles()) {
        if (file.shape != DamagedNifti::Shape::Series)
            continue;
        SCOPED_TRACE(file.name);
        const std::string path = DamagedNifti::write(dir.path(), file);
        try {
            Common::nifti::loadImage(path);
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& error) {
            // The whole message is compared, so its wording is fixed here; the 3 is the size of
            // the series' fourth axis.
            EXPECT_EQ(std::string(error.what()), "NIfTI file is 4-D with 3 volumes; a 3-D image is required: " + path);
        }
    }
    // The loop below writes the entry under its own name, which has to match this one for the load
    // to reach that file.
    const std::string fiveAxes = dir.file("five-axes.nii");
    for (const auto& file : DamagedNifti::damagedFiles())
        if (file.shape == DamagedNifti::Shape::FiveAxes)
            DamagedNifti::write(dir.path(), file);
    EXPECT_THROW(Common::nifti::loadImage(fiveAxes), std::runtime_error);

    // A fourth axis of size 1, with each voxel holding its own index, so the last one must read
    // back as 23.
    auto single = Common::FloatImage4D::New();
    Common::FloatImage4D::RegionType region;
    region.SetSize({{2, 3, 4, 1}});
    single->SetRegions(region);
    single->Allocate();
    for (std::size_t i = 0; i < 24; ++i)
        single->GetBufferPointer()[i] = static_cast<float>(i);
    for (const std::string name : {"one-frame.nii", "one-frame.nii.gz"}) {
        SCOPED_TRACE(name);
        Common::nifti::saveImage4D(single, dir.file(name));
        // Makes sure that the save kept the fourth axis. Had it been dropped, the load below would
        // merely repeat the 3-D case.
        ASSERT_EQ(Common::nifti::inspectNiftiFile(dir.file(name)).dimensionCount, 4);
        const auto volume = Common::nifti::loadImage(dir.file(name));
        EXPECT_EQ(volume->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{2, 3, 4}}));
        EXPECT_EQ(volume->GetBufferPointer()[23], 23.0F);
    }
}

// A file whose sform is unused (code 0) may hold anything there.
TEST(NiftiIO, UnusedSformIsNotChecked)
{
    TestSupport::TemporaryDirectory dir;
    std::string bytes = DamagedNifti::soundFiles()[0].bytes;
    // Offset 254 is the sform code and 280 the first element of its matrix. With the code at 0 the
    // NaN must be ignored, where a used sform would be refused for it.
    put<std::int16_t>(bytes, 254, 0);
    put<float>(bytes, 280, std::numeric_limits<float>::quiet_NaN());
    writeBytes(dir.file("unused.nii"), bytes);
    // The untouched file gives the expected geometry, which works because that file describes the
    // same geometry without its sform.
    const auto sound = Common::nifti::loadImage(DamagedNifti::write(dir.path(), DamagedNifti::soundFiles()[0]));
    CommonTest::expectSameGeometry(Common::nifti::loadImage(dir.file("unused.nii")).GetPointer(), sound.GetPointer());
}
}  // namespace

namespace {
// A NIfTI-1 file of float voxels of the given sizes, noisy enough that it
// compresses about as little as a PET image does.
std::string noisyImage(const std::vector<std::int64_t>& dims)
{
    // Keeps the 348-byte header and four extension bytes of a sound file, so datatype and
    // orientation stay valid, and replaces its voxels.
    std::string bytes = DamagedNifti::soundFiles()[0].bytes.substr(0, 352);
    put<std::int16_t>(bytes, 40, static_cast<std::int16_t>(dims.size()));
    std::size_t voxels = 1;
    for (std::size_t i = 0; i < dims.size(); ++i) {
        // Sizes are 16-bit in NIfTI-1, so none may exceed 32767.
        put<std::int16_t>(bytes, 42 + 2 * i, static_cast<std::int16_t>(dims[i]));
        voxels *= static_cast<std::size_t>(dims[i]);
    }
    // A fixed seed gives the same bytes on every run, so the cut positions in the tests below
    // always fall in the same places.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < voxels; ++i) {
        // A linear congruential step that relies on unsigned wrap-around. The low bits of such a
        // generator repeat quickly, so the top 12 are used: 0 to 4095, divided by 4096, adds a
        // fraction below 1 to i % 97.
        state = state * 1664525U + 1013904223U;
        const float value = static_cast<float>(i % 97) + static_cast<float>(state >> 20) / 4096.0F;
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}

// A compressed file cut within the eight bytes that close it (checksum and
// length) holds every voxel but is damaged all the same: both loaders refuse
// it, naming it, whatever its shape and size.
TEST(NiftiIO, CompressedFilesCutInTheirClosingBytesAreRefused)
{
    TestSupport::TemporaryDirectory dir;
    // The first two shapes hold the same 196608 voxels, once as a series and once as a volume; the
    // third is smaller, with 76800.
    const std::vector<std::int64_t> shapes[] = {{64, 64, 16, 3}, {64, 64, 48}, {40, 48, 40}};
    for (const auto& dims : shapes) {
        const std::string packed = DamagedNifti::gzip(noisyImage(dims));
        // Cutting 1 byte leaves the length incomplete, 6 leaves two bytes of the checksum, and 8
        // removes both fields. The compressed voxels are whole in all three.
        for (const std::size_t cut : {1, 6, 8}) {
            // Rank, third size and cut keep the names apart, for example cut3d-48-6.nii.gz and
            // cut3d-40-6.nii.gz.
            const std::string name = "cut" + std::to_string(dims.size()) + "d-" + std::to_string(dims[2]) + "-" +
                                     std::to_string(cut) + ".nii.gz";
            SCOPED_TRACE(name);
            const std::string path = dir.file(name);
            writeBytes(path, packed.substr(0, packed.size() - cut));
            for (const std::string& message : CommonTest::refusals(path))
                EXPECT_NE(message.find(name), std::string::npos) << message;
        }
    }
}

// ITK's reader, which reads the image file of a header/image pair, takes a
// short or damaged gzip stream without complaint; the stream is read through
// once first. The compressed image file is cut where its last four bytes,
// which an intact file's length fills, read as more than the image needs,
// and within its closing bytes, where all the voxels are still there.
TEST(NiftiIO, CutCompressedImageFileOfAPairIsRefused)
{
    TestSupport::TemporaryDirectory dir;
    std::string header = noisyImage({40, 48, 40});
    const std::string voxels = header.substr(352);
    // A separate header is 348 bytes; the four extension bytes are dropped.
    header.resize(348);
    // vox_offset becomes 0 because the voxels now start at the beginning of their own file.
    put<float>(header, 108, 0.0F);
    // "ni1" marks a header with a separate image file, where a single file has "n+1".
    std::memcpy(&header[344], "ni1\0", 4);
    const std::string packed = DamagedNifti::gzip(voxels);
    writeGzip(dir.file("pair.hdr.gz"), header);
    writeBytes(dir.file("pair.img.gz"), packed);
    // The intact pair must load first, so that the refusals below can be put down to the cuts.
    EXPECT_EQ(Common::nifti::loadImage(dir.file("pair.hdr.gz"))->GetLargestPossibleRegion().GetSize()[1], 48U);

    // Gives the number that a reader would take for the uncompressed length if the stream ended at
    // this size.
    const auto lastFourBytes = [&packed](std::size_t size) {
        std::uint32_t value = 0;
        std::memcpy(&value, &packed[size - 4], 4);
        return value;
    };
    // Starts two thirds in and steps back until the false length reaches the 307200 bytes the
    // image needs. A check that trusts the length field alone would accept such a file, although a
    // third of the stream is gone.
    std::size_t claimsEnough = packed.size() * 2 / 3;
    while (lastFourBytes(claimsEnough) < voxels.size())
        --claimsEnough;
    for (const std::size_t size : {claimsEnough, packed.size() - 6}) {
        SCOPED_TRACE(size);
        writeBytes(dir.file("pair.img.gz"), packed.substr(0, size));
        // The message names the header file that was asked for, although the damage is in the
        // image file.
        for (const std::string& message : CommonTest::refusals(dir.file("pair.hdr.gz")))
            EXPECT_EQ(message, "NIfTI file is truncated or its compressed data is corrupt: " + dir.file("pair.hdr.gz"));
    }
}
}  // namespace
