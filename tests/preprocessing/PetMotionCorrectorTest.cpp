#include "preprocessing/PetMotionCorrector.h"

#include "MotionSeries.h"
#include "MotionTruth.h"
#include "common/NiftiIO.h"
#include "support/ChildProcess.h"
#include "support/FileSizeCap.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>
#include <itkImageMomentsCalculator.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <utility>

namespace {

using Pipeline::Preprocessing::PetMotionCorrectionResult;
using Pipeline::Preprocessing::PetMotionCorrector;
using Frame = itk::Image<float, 3>;
using Dynamic = itk::Image<float, 4>;
using MotionTruth::frameOf;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::string& bytes, bool gzip)
{
    if (gzip) {
        gzFile file = gzopen(path.c_str(), "wb");
        gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
        gzclose(file);
    } else {
        std::ofstream(path, std::ios::binary) << bytes;
    }
}

// The first bytes of a NIfTI header: sizeof_hdr and dim[0..4] in the chosen
// version and byte order; the rest zero (no magic string is written).
struct Header {
    int version = 1;
    bool bigEndian = false;
    std::int64_t dimension = 4;
    std::int64_t frames = 3;
    std::size_t bytes = 348;
    std::int64_t sizeofHeader = 0;  // 0: the version's own size
};

void putInteger(std::string& bytes, std::size_t offset, std::size_t width, std::int64_t value, bool bigEndian)
{
    const auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < width && offset + i < bytes.size(); ++i) {
        const std::size_t position = bigEndian ? width - 1 - i : i;
        bytes[offset + position] = static_cast<char>((bits >> (8 * i)) & 0xff);
    }
}

std::string headerBytes(const Header& h)
{
    std::string bytes(h.bytes, '\0');
    const std::int64_t sizeofHeader = h.sizeofHeader != 0 ? h.sizeofHeader : (h.version == 1 ? 348 : 540);
    putInteger(bytes, 0, 4, sizeofHeader, h.bigEndian);
    const std::size_t offset = h.version == 1 ? 40 : 16;
    const std::size_t width = h.version == 1 ? 2 : 8;
    const std::int64_t dims[5] = {h.dimension, 40, 40, 36, h.frames};
    for (std::size_t i = 0; i < 5; ++i) {
        putInteger(bytes, offset + i * width, width, dims[i], h.bigEndian);
    }
    return bytes;
}

// Every header the probe may meet: plain and gzip, both versions and byte
// orders, the shortest readable header, and each refusal with its text.
TEST(PetMotionCorrectorProbe, ReadsTheDeclaredDimensionOrRefusesWithItsText)
{
    struct Case {
        std::string what;
        Header header;
        bool gzip;
        int dimension;        // expected result when no failure is expected
        std::string failure;  // start of the expected message, before the path
    };
    const std::string tooShort = "Input is too short to contain a valid NIfTI header: ";
    const std::string notNifti = "Input does not contain a valid NIfTI-1 or NIfTI-2 header: ";
    const std::string invalid = "Input NIfTI declares an invalid image dimension: ";
    const Case cases[] = {
        {"NIfTI-1 little-endian", {1, false, 4, 3, 348, 0}, false, 4, ""},
        {"NIfTI-1 little-endian gzip", {1, false, 4, 3, 348, 0}, true, 4, ""},
        {"NIfTI-1 big-endian", {1, true, 4, 3, 348, 0}, false, 4, ""},
        {"NIfTI-1 big-endian gzip", {1, true, 3, 1, 352, 0}, true, 3, ""},
        {"NIfTI-2 little-endian", {2, false, 3, 1, 540, 0}, false, 3, ""},
        {"NIfTI-2 big-endian", {2, true, 5, 2, 540, 0}, false, 5, ""},
        {"NIfTI-2 big-endian gzip", {2, true, 7, 2, 544, 0}, true, 7, ""},
        {"dimension 1", {1, false, 1, 0, 348, 0}, false, 1, ""},
        {"48 bytes are enough", {1, false, 2, 0, 48, 0}, false, 2, ""},
        {"47 bytes with a valid size", {1, false, 4, 3, 47, 0}, false, 0, tooShort},
        {"47 bytes gzip", {1, false, 4, 3, 47, 0}, true, 0, tooShort},
        {"empty file", {1, false, 4, 3, 0, 0}, false, 0, tooShort},
        {"sizeof_hdr 0", {1, false, 4, 3, 348, 0}, false, 0, ""},
        {"sizeof_hdr 349", {1, false, 4, 3, 348, 349}, false, 0, notNifti},
        {"dimension 0", {1, false, 0, 3, 348, 0}, false, 0, invalid},
        {"dimension 8", {1, false, 8, 3, 348, 0}, false, 0, invalid},
        {"dimension -1", {1, false, -1, 3, 348, 0}, false, 0, invalid},
        {"NIfTI-2 dimension -1", {2, false, -1, 3, 540, 0}, false, 0, invalid},
        {"NIfTI-2 dimension 2^32 + 4", {2, false, (std::int64_t{1} << 32) + 4, 3, 540, 0}, false, 0, invalid},
        {"NIfTI-2 big-endian dimension 2^32 + 4", {2, true, (std::int64_t{1} << 32) + 4, 3, 540, 0}, false, 0, invalid},
    };
    for (const auto& c : cases) {
        TestSupport::TemporaryDirectory dir;
        const std::string path = dir.file(c.gzip ? "probe.nii.gz" : "probe.nii");
        std::string bytes = headerBytes(c.header);
        if (c.what == "sizeof_hdr 0") {
            std::memset(bytes.data(), 0, 4);
        }
        writeBytes(path, bytes, c.gzip);
        const std::string expected = c.what == "sizeof_hdr 0" ? notNifti : c.failure;
        if (expected.empty()) {
            EXPECT_EQ(PetMotionCorrector::inspectImageDimension(path), c.dimension) << c.what;
            continue;
        }
        try {
            PetMotionCorrector::inspectImageDimension(path);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), expected + path) << c.what;
        }
    }
}

TEST(PetMotionCorrectorProbe, MissingFileAndCutGzipStream)
{
    TestSupport::TemporaryDirectory dir;
    const std::string missing = dir.file("absent.nii.gz");
    try {
        PetMotionCorrector::inspectImageDimension(missing);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Unable to open input image: " + missing);
    }

    // A gzip stream cut before the header's first 48 bytes decompress.
    const std::string whole = dir.file("whole.nii.gz");
    writeBytes(whole, headerBytes(Header{}), true);
    const std::string cut = dir.file("cut.nii.gz");
    writeBytes(cut, readText(whole).substr(0, 12), false);
    EXPECT_THROW(PetMotionCorrector::inspectImageDimension(cut), std::runtime_error);
}

// Inputs the corrector refuses with its own texts, before any image is read
// (the crafted headers carry no voxels).
TEST(PetMotionCorrector, RefusesInputsThatAreNotAFourDimensionalSeries)
{
    struct Case {
        std::string what;
        Header header;
        std::string message;
    };
    const std::string prefix = "pet-motion-correct requires a multi-frame/4D PET input; received a ";
    const Case cases[] = {
        {"3-D", {1, false, 3, 1, 352, 0}, prefix + "3D image."},
        {"5-D", {1, false, 5, 2, 352, 0}, prefix + "5D image."},
        {"2-D", {2, false, 2, 1, 544, 0}, prefix + "2D image."},
        {"no frames", {1, false, 4, 0, 352, 0}, "The 4D PET input contains no frames."},
        {"NIfTI-2 no frames", {2, true, 4, 0, 544, 0}, "The 4D PET input contains no frames."},
    };
    for (const auto& c : cases) {
        TestSupport::TemporaryDirectory dir;
        const std::string path = dir.file("input.nii");
        writeBytes(path, headerBytes(c.header), false);
        try {
            PetMotionCorrector().correct(path, true, true);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.what;
        }
    }
}

// Damaged 4-D files end in an exception before any large allocation and
// before any registration.
TEST(PetMotionCorrector, DamagedSeriesEndInAnException)
{
    TestSupport::TemporaryDirectory dir;
    const std::string good = dir.file("good.nii.gz");
    Common::nifti::saveImage4D(MotionSeries::make({{}, {}}), good);
    const std::string bytes = readText(good);

    const std::string cut = dir.file("cut.nii.gz");
    writeBytes(cut, bytes.substr(0, bytes.size() / 2), false);
    EXPECT_THROW(PetMotionCorrector().correct(cut, true, true), std::exception);

    std::string corrupt = bytes;
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i) {
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    }
    const std::string damaged = dir.file("corrupt.nii.gz");
    writeBytes(damaged, corrupt, false);
    EXPECT_THROW(PetMotionCorrector().correct(damaged, true, true), std::exception);

    // Sizes of several terabytes declared by a 352-byte file.
    Header huge{1, false, 4, 30000, 352, 0};
    std::string hugeBytes = headerBytes(huge);
    putInteger(hugeBytes, 42, 2, 30000, false);
    putInteger(hugeBytes, 44, 2, 30000, false);
    putInteger(hugeBytes, 70, 2, 16, false);  // datatype float
    putInteger(hugeBytes, 72, 2, 32, false);  // bitpix
    hugeBytes.replace(344, 4, std::string("n+1\0", 4));
    const std::string hugePath = dir.file("huge.nii");
    writeBytes(hugePath, hugeBytes, false);
    EXPECT_THROW(PetMotionCorrector().correct(hugePath, true, true), std::exception);
}

TEST(PetMotionCorrector, AnAllZeroFrameIsAFailureNotACrash)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir.file("blank.nii.gz");
    MotionSeries::Motion blank;
    blank.blank = true;
    Common::nifti::saveImage4D(MotionSeries::make({{}, blank}), path);
    EXPECT_THROW(PetMotionCorrector().correct(path, true, true), std::exception);
}

std::vector<float> voxelsOf(const Frame* image)
{
    return {image->GetBufferPointer(), image->GetBufferPointer() + image->GetPixelContainer()->Size()};
}

// Series the registration cannot work on end in one line in the program's
// words that names the file and the frame or the size, never in the image
// library's text: refused before any registration when the size or a frame's
// content rules it out (the limits found by running the registration on the
// sizes about them), told by the step that failed otherwise. Series just
// inside each limit, a frame with some NaN or infinite voxels among finite
// ones (registered on the finite ones, with finite motion) and a series of
// one frame (never registered) are corrected.
TEST(PetMotionCorrector, SeriesItCannotRegisterEndInOneLineOfItsOwn)
{
    enum class Outcome { Corrected, Refused, Failed };
    using Edit = std::function<float(std::size_t, float)>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::array<unsigned long, 3> cube{{16, 16, 16}};
    struct Case {
        std::string what;
        std::array<unsigned long, 3> size;
        unsigned int frames;
        unsigned int editedFrame;
        Edit edit;  // null: no frame edited
        Outcome outcome;
        std::string message;  // before ": <path>"
    };
    const std::string noSignal = " of the series has no signal (every voxel zero or not finite)";
    const auto tooSmall = [](const std::string& size, const std::string& voxels) {
        return "Frames of the series are too small to register: " + size + " voxels are " + voxels +
               " in all, and at least 1000 are needed";
    };
    const std::string axes = "Frames of the series must be at least 4 voxels along each axis, not ";
    const Case cases[] = {
        {"all zero", cube, 4, 3, [](std::size_t, float) { return 0.0f; }, Outcome::Refused, "Frame 3" + noSignal},
        {"all NaN", cube, 4, 3, [&](std::size_t, float) { return nan; }, Outcome::Refused, "Frame 3" + noSignal},
        {"all infinite", cube, 4, 2, [&](std::size_t, float) { return inf; }, Outcome::Refused, "Frame 2" + noSignal},
        {"all minus infinity", cube, 4, 1, [&](std::size_t, float) { return -inf; }, Outcome::Refused,
         "Frame 1" + noSignal},
        {"zero but one NaN", cube, 4, 2, [&](std::size_t i, float) { return i == 100 ? nan : 0.0f; }, Outcome::Refused,
         "Frame 2" + noSignal},
        {"frame 0 all zero", cube, 4, 0, [](std::size_t, float) { return 0.0f; }, Outcome::Refused,
         "Frame 0" + noSignal},
        {"one value", cube, 4, 1, [](std::size_t, float) { return 5.0f; }, Outcome::Refused,
         "Frame 1 of the series holds one value in every voxel, which leaves nothing to register"},
        {"some NaN voxels", cube, 4, 3, [&](std::size_t i, float v) { return i % 7 == 0 ? nan : v; },
         Outcome::Corrected, ""},
        {"some infinite voxels", cube, 4, 3, [&](std::size_t i, float v) { return i % 11 == 0 ? -inf : v; },
         Outcome::Corrected, ""},
        {"one frame, all zero", cube, 1, 0, [](std::size_t, float) { return 0.0f; }, Outcome::Corrected, ""},
        {"3 voxels along z", {{12, 12, 3}}, 2, 0, nullptr, Outcome::Refused, axes + "12x12x3"},
        {"1 voxel along x", {{1, 12, 12}}, 2, 0, nullptr, Outcome::Refused, axes + "1x12x12"},
        {"3 voxels along y", {{12, 3, 12}}, 2, 0, nullptr, Outcome::Refused, axes + "12x3x12"},
        {"one frame of 3 voxels along z", {{12, 12, 3}}, 1, 0, nullptr, Outcome::Corrected, ""},
        {"a column", {{4, 4, 20}}, 2, 0, nullptr, Outcome::Refused, tooSmall("4x4x20", "320")},
        {"7 voxels per axis", {{7, 7, 7}}, 2, 0, nullptr, Outcome::Refused, tooSmall("7x7x7", "343")},
        {"8x8x4", {{8, 8, 4}}, 2, 0, nullptr, Outcome::Refused, tooSmall("8x8x4", "256")},
        {"8 voxels per axis", {{8, 8, 8}}, 2, 0, nullptr, Outcome::Refused, tooSmall("8x8x8", "512")},
        {"one voxel short", {{9, 10, 11}}, 2, 0, nullptr, Outcome::Refused, tooSmall("9x10x11", "990")},
        {"1000 voxels", {{10, 10, 10}}, 2, 0, nullptr, Outcome::Corrected, ""},
        {"4 voxels along z", {{16, 16, 4}}, 2, 0, nullptr, Outcome::Corrected, ""},
        {"15 voxels along x", {{15, 16, 16}}, 2, 0, nullptr, Outcome::Corrected, ""},
        {"15 voxels along z", {{64, 64, 15}}, 2, 0, nullptr, Outcome::Corrected, ""},
        {"16 voxels per axis", {{16, 16, 16}}, 2, 0, nullptr, Outcome::Corrected, ""},
        {"blocks and a part", {{19, 16, 23}}, 2, 0, nullptr, Outcome::Corrected, ""},
        // Frames the checks let through that the library still cannot use.
        {"no total mass", cube, 4, 2, [](std::size_t i, float) { return i % 2 == 0 ? -5.0f : 5.0f; }, Outcome::Failed,
         "Motion correction of frame 2 failed: the centres of mass of the frame and of frame 0 could not be found"},
        {"frame 0 is one bright voxel", cube, 4, 0, [](std::size_t i, float) { return i == 2184 ? 50.0f : 0.0f; },
         Outcome::Failed, "Motion correction of frame 1 failed: the registration could not proceed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TemporaryDirectory dir;
        const std::string path = dir.file("series.nii");
        std::vector<MotionSeries::Motion> motions(c.frames);
        for (unsigned int t = 1; t < c.frames; ++t) {
            motions[t].translation = {1.5 * t, -1.0, 0.5};
        }
        const auto series = MotionSeries::make(motions, MotionSeries::centredGrid(c.size, 8.0));
        if (c.edit) {
            MotionSeries::editFrame(series, c.editedFrame, c.edit);
        }
        Common::nifti::saveImage4D(series, path);
        if (c.outcome == Outcome::Corrected) {
            const auto result = PetMotionCorrector().correct(path, true, true);
            ASSERT_EQ(result.motionParameters.size(), c.frames);
            for (const auto& row : result.motionParameters) {
                for (const double value : {row.tx, row.ty, row.tz, row.rx, row.ry, row.rz}) {
                    EXPECT_TRUE(std::isfinite(value)) << "frame " << row.frame;
                }
            }
            const auto mean = voxelsOf(result.averagedImage);
            EXPECT_TRUE(std::all_of(mean.begin(), mean.end(), [](float v) { return std::isfinite(v); }));
            continue;
        }
        try {
            PetMotionCorrector().correct(path, true, true);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(c.outcome, Outcome::Refused) << error.what();
            EXPECT_EQ(error.what(), c.message + ": " + path);
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(c.outcome, Outcome::Failed) << error.what();
            EXPECT_EQ(error.what(), c.message + ": " + path);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "another kind of exception: " << error.what();
        }
    }
}

// The motion table a series made by MotionSeries::make should give: the
// registered rotation turns about frame 0's centre of mass.
std::vector<Pipeline::Preprocessing::PetMotionParameters> truthRows(const std::vector<MotionSeries::Motion>& motions,
                                                                    const Dynamic* series)
{
    auto moments = itk::ImageMomentsCalculator<Frame>::New();
    const auto reference = frameOf(series, 0);
    moments->SetImage(reference);
    moments->Compute();
    const auto com = moments->GetCenterOfGravity();
    std::vector<Pipeline::Preprocessing::PetMotionParameters> truth;
    for (std::uint32_t t = 0; t < motions.size(); ++t) {
        const auto translation = MotionSeries::translationAbout(motions[t], {com[0], com[1], com[2]});
        truth.push_back({t, translation[0], translation[1], translation[2], motions[t].angles[0], motions[t].angles[1],
                         motions[t].angles[2]});
    }
    return truth;
}

// A series of known motion on a grid of its own, as the tables below give it.
struct KnownMotionSeries {
    std::string what;
    std::vector<MotionSeries::Motion> motions;
    std::array<unsigned long, 3> size;
    std::array<double, 3> spacing;  // mm
    std::array<double, 3> centre;   // mm from the head's centre, LPS
    double bound;                   // mm; 0: must be refused
    bool refusable;
};

// Corrects the series: either every frame comes out within its bound of the
// truth at the corners of the series' own field of view, or, where it may be
// refused, it is refused in one line of the corrector's own that names the
// file. Each voxel averages the volume at `pointsPerAxis` points per axis.
void expectNearTheTruthOrRefused(const KnownMotionSeries& c, unsigned int pointsPerAxis)
{
    SCOPED_TRACE(c.what);
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir.file("series.nii");
    auto grid = MotionSeries::centredGrid(c.size, 1.0);
    for (unsigned int i = 0; i < 3; ++i) {
        grid.spacing[i] = c.spacing[i];
        grid.origin[i] = c.centre[i] - grid.direction[i * 4] * c.spacing[i] * static_cast<double>(c.size[i] - 1) / 2.0;
    }
    grid.pointsPerAxis = pointsPerAxis;
    const auto series = MotionSeries::make(c.motions, grid);
    Common::nifti::saveImage4D(series, path);
    Pipeline::Preprocessing::PetMotionCorrectionResult result;
    try {
        result = PetMotionCorrector().correct(path, false, false);
    } catch (const std::invalid_argument& error) {
        EXPECT_TRUE(c.refusable) << error.what();
        const std::string text = error.what();
        const bool ownLine = text.rfind("Frames of the series are too small to register: ", 0) == 0 ||
                             text.find(" head voxels in the field of view, ") != std::string::npos ||
                             text.find(", which leaves its motion undetermined: ") != std::string::npos ||
                             text.find(", to tell its motion: ") != std::string::npos;
        EXPECT_TRUE(ownLine) << text;
        EXPECT_EQ(text.substr(text.size() - path.size()), path);
        return;
    }
    EXPECT_GT(c.bound, 0.0) << "accepted a series it should refuse";
    const auto errors = MotionTruth::fieldCornerErrors(path, result.motionParameters, truthRows(c.motions, series));
    for (std::size_t t = 0; t < errors.size(); ++t) {
        EXPECT_LE(errors[t], c.bound) << "frame " << t << ": mean corner error in mm";
    }
}

// Small series with known motion, each voxel the mean of the volume over it:
// the whole head (a 160 mm field of view), crops with fields of 32 to 48 mm
// about its centre and near its edge, and a few-slice grid. Each is either
// answered within `bound` of the truth at the corners of its own field of
// view, every frame, or, where `refusable`, refused in a line of the corrector's own.
// Small fields once came out tens of millimetres off with exit 0, and 16 x 16
// x 16 frames of the whole head 37 mm off, where elastix's rigid registration
// of the same frames was within 2.5 mm (bench/motion_registrable_series.py
// compares the corrector with it on many more series).
TEST(PetMotionCorrector, SmallSeriesComeOutNearTheirTruthOrAreRefused)
{
    std::vector<MotionSeries::Motion> motions(4);
    motions[1].translation = {2.0, -1.5, 1.0};
    motions[2].angles = {0.03, -0.02, 0.04};
    motions[2].translation = {1.0, 1.0, -1.0};
    motions[3].angles = {0.0, 0.0, 0.035};
    motions[3].translation = {0.8, 1.1, -0.6};
    const double whole = 160.0;
    const KnownMotionSeries cases[] = {
        {"whole head, 16 per axis", motions, {{16, 16, 16}}, {{whole / 16, whole / 16, whole / 16}}, {}, 3.0, false},
        {"whole head, 10 per axis", motions, {{10, 10, 10}}, {{whole / 10, whole / 10, whole / 10}}, {}, 4.0, false},
        {"whole head, 8 per axis", motions, {{8, 8, 8}}, {{whole / 8, whole / 8, whole / 8}}, {}, 0.0, true},
        {"few slices", motions, {{128, 128, 8}}, {{2.0, 2.0, 6.0}}, {}, 1.9, false},
        {"48 mm crop", motions, {{24, 24, 24}}, {{2.0, 2.0, 2.0}}, {}, 1.0, false},
        {"48 mm crop at the edge", motions, {{12, 12, 12}}, {{4.0, 4.0, 4.0}}, {{0.0, 0.0, 30.0}}, 6.0, false},
        {"40 mm crop", motions, {{20, 20, 20}}, {{2.0, 2.0, 2.0}}, {}, 1.0, true},
        {"32 mm crop", motions, {{16, 16, 16}}, {{2.0, 2.0, 2.0}}, {}, 1.0, true},
        {"32 mm crop at the side", motions, {{16, 16, 16}}, {{2.0, 2.0, 2.0}}, {{35.0, 0.0, 0.0}}, 6.0, true},
        {"32 mm crop of 4 mm voxels", motions, {{8, 8, 8}}, {{4.0, 4.0, 4.0}}, {}, 0.0, true},
    };
    for (const auto& c : cases) {
        // Voxels that average the volume over points about 2 mm apart.
        expectNearTheTruthOrRefused(
            c, static_cast<unsigned int>(std::ceil(*std::max_element(c.spacing.begin(), c.spacing.end()) / 2.0)));
    }
}

// Series where the frames' uptake changes as in a dynamic study (the head and
// each of its regions scaled by its own 10-50 percent from frame to frame),
// and true moves larger than half the field. Short axial fields over the top
// of a head slid along z, where the field cuts the head, and a slab moved
// 17 mm along z, truly, was refused as if its field were too small. A crop
// moved 20 mm of its 32 mm keeps a tenth of the head in view and came out
// with a turn of 9 degrees that was not there, and two frames that show the
// upper and the lower half of the head have no motion to find: only the
// answer check refuses them (the plan registers frames of their sizes).
TEST(PetMotionCorrector, SeriesOfChangingUptakeAndLargeMovesComeOutNearTheirTruthOrAreRefused)
{
    const auto changingUptake = [](std::vector<MotionSeries::Motion> motions) {
        const std::array<double, 6> changes[] = {
            {{1.3, 0.6, 1.5, 0.7, 1.4, 0.8}}, {{0.75, 1.45, 0.6, 1.3, 0.7, 1.5}}, {{1.15, 0.7, 1.2, 1.5, 0.55, 1.25}}};
        for (std::size_t t = 1; t < motions.size(); ++t) {
            motions[t].uptake = changes[(t - 1) % 3];
        }
        return motions;
    };
    std::vector<MotionSeries::Motion> moves(4);
    moves[1].angles = {0.04, -0.03, 0.02};
    moves[1].translation = {1.5, -1.0, 2.0};
    moves[2].translation = {-1.0, 2.0, -2.5};
    moves[3].angles = {-0.03, 0.02, -0.05};
    moves[3].translation = {2.0, 1.5, -1.5};
    std::vector<MotionSeries::Motion> slab(2);
    slab[1].translation = {0.0, 0.0, 17.0};
    std::vector<MotionSeries::Motion> slide(2);
    slide[1].translation = {20.0, 0.0, 0.0};
    std::vector<MotionSeries::Motion> halves(2);
    halves[1].translation = {0.0, 0.0, 36.0};
    const KnownMotionSeries cases[] = {
        {"slab moved 17 mm along z", slab, {{64, 64, 16}}, {{2.0, 2.0, 2.0}}, {}, 2.0, false},
        {"short axial field over the top",
         changingUptake(moves),
         {{64, 64, 12}},
         {{2.0, 2.0, 3.0}},
         {{0.0, 0.0, 22.0}},
         3.0,
         true},
        {"few slices near the top",
         changingUptake(moves),
         {{64, 64, 8}},
         {{2.0, 2.0, 6.0}},
         {{0.0, 0.0, 14.0}},
         6.0,
         true},
        {"short axial field over the bottom",
         changingUptake(moves),
         {{64, 64, 12}},
         {{2.0, 2.0, 3.0}},
         {{0.0, 0.0, -20.0}},
         3.0,
         false},
        {"32 mm crop moved 20 mm", slide, {{16, 16, 16}}, {{2.0, 2.0, 2.0}}, {}, 0.0, true},
        {"the upper and the lower half of the head",
         halves,
         {{64, 64, 12}},
         {{2.0, 2.0, 3.0}},
         {{0.0, 0.0, 18.0}},
         0.0,
         true},
    };
    for (const auto& c : cases) {
        expectNearTheTruthOrRefused(c, 2);
    }
}

void expectGeometryOfFrame(const Frame* actual, const Dynamic* input)
{
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(actual->GetLargestPossibleRegion().GetSize()[i], input->GetLargestPossibleRegion().GetSize()[i]);
        EXPECT_NEAR(actual->GetSpacing()[i], input->GetSpacing()[i], 1e-6);
        EXPECT_NEAR(actual->GetOrigin()[i], input->GetOrigin()[i], 1e-4);
        for (unsigned int j = 0; j < 3; ++j) {
            EXPECT_NEAR(actual->GetDirection()[i][j], input->GetDirection()[i][j], 1e-6);
        }
    }
}

void expectGeometryOfSeries(const Dynamic* actual, const Dynamic* input)
{
    EXPECT_EQ(actual->GetLargestPossibleRegion(), input->GetLargestPossibleRegion());
    EXPECT_EQ(actual->GetSpacing(), input->GetSpacing());
    EXPECT_EQ(actual->GetOrigin(), input->GetOrigin());
    EXPECT_EQ(actual->GetDirection(), input->GetDirection());
}

// A one-frame series: no registration, the mean is frame 0 itself, the copy
// is the input and the table one row of zeros.
TEST(PetMotionCorrector, OneFrameSeriesIsItsOwnMeanWithOneRowOfZeros)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir.file("one.nii");
    Common::nifti::saveImage4D(MotionSeries::make({{}}), path);
    const auto input = Common::nifti::loadImage4D(path);

    const PetMotionCorrectionResult result = PetMotionCorrector().correct(path, true, true);
    ASSERT_EQ(result.motionParameters.size(), 1u);
    ASSERT_TRUE(result.averagedImage);
    ASSERT_TRUE(result.correctedDynamic);
    EXPECT_EQ(voxelsOf(result.averagedImage), voxelsOf(frameOf(input, 0)));
    expectGeometryOfFrame(result.averagedImage, input);
    expectGeometryOfSeries(result.correctedDynamic, input);
    const auto* copy = result.correctedDynamic->GetBufferPointer();
    EXPECT_TRUE(std::equal(copy, copy + input->GetPixelContainer()->Size(), input->GetBufferPointer()));

    const std::string table = dir.file("motion.tsv");
    PetMotionCorrector::saveMotionParameters(result, table);
    EXPECT_EQ(readText(table), "frame\ttx\tty\ttz\trx\try\trz\n0\t0\t0\t0\t0\t0\t0\n");
}

TEST(PetMotionCorrector, SavesRefuseWhatTheRunDidNotBuild)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir.file("one.nii.gz");
    Common::nifti::saveImage4D(MotionSeries::make({{}}), path);

    const auto meanOnly = PetMotionCorrector().correct(path, false, true);
    EXPECT_FALSE(meanOnly.correctedDynamic);
    try {
        PetMotionCorrector::saveCorrectedDynamicImage(meanOnly, dir.file("dynamic.nii"));
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Corrected dynamic frames were not retained for this motion-correction run.");
    }

    const auto framesOnly = PetMotionCorrector().correct(path, true, false);
    EXPECT_FALSE(framesOnly.averagedImage);
    try {
        PetMotionCorrector::saveAveragedImage(framesOnly, dir.file("mean.nii"));
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "An averaged PET image was not calculated for this motion-correction run.");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("dynamic.nii")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("mean.nii")));
}

// The table is refused when its directory is missing, and a write that
// fails (a full disk) is reported instead of passing as success.
TEST(PetMotionCorrector, MotionTableWriteFailuresAreReported)
{
    TestSupport::TemporaryDirectory dir;
    PetMotionCorrectionResult result;
    for (std::uint32_t t = 0; t < 400; ++t) {
        result.motionParameters.push_back({t, 0.123456789012345, -1.5, 2e-9, 0.01, -0.02, 0.03});
    }
    const std::string missing = dir.file("no/such/motion.tsv");
    try {
        PetMotionCorrector::saveMotionParameters(result, missing);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Unable to open motion output: " + missing + " (No such file or directory)");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));

    if (std::filesystem::exists("/dev/full")) {
        try {
            PetMotionCorrector::saveMotionParameters(result, "/dev/full");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Unable to write motion output: /dev/full (No space left on device)");
        }
    }
    // A table cut short leaves the earlier one of that name as it was, and no
    // other file.
    const std::string capped = dir.write("capped.tsv", "earlier table\n");
    {
        TestSupport::FileSizeCap cap(1024);
        try {
            PetMotionCorrector::saveMotionParameters(result, capped);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), "Unable to write motion output: " + capped + " (File too large)");
        }
    }
    EXPECT_EQ(readText(capped), "earlier table\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    PetMotionCorrector::saveMotionParameters(result, capped);
    const std::string text = readText(capped);
    EXPECT_EQ(text.substr(0, 24), "frame\ttx\tty\ttz\trx\try\trz\n");
    EXPECT_NE(text.find("\n399\t0.123456789012\t-1.5\t2e-09\t0.01\t-0.02\t0.03\n"), std::string::npos);
}

// The table lands in what its name leads to, and a name that is no file of
// the user's is never replaced: /proc/self/fd/N of a file the caller opened
// (as /dev/stdout is when the caller's output is a file), a link to such a
// name, and a pipe, are written into, a descriptor of the run's own where it
// stands; a directory is refused by the open text. A wrong move over a name
// in /proc fails, so the rows are safe to run as root.
TEST(PetMotionCorrector, MotionTableLandsWhereItsNameLeads)
{
    TestSupport::TemporaryDirectory dir;
    PetMotionCorrectionResult result;
    result.motionParameters = {{0, 0, 0, 0, 0, 0, 0}, {1, 1.5, -2, 0.25, 0.01, 0, -0.02}};
    const std::string table = "frame\ttx\tty\ttz\trx\try\trz\n0\t0\t0\t0\t0\t0\t0\n1\t1.5\t-2\t0.25\t0.01\t0\t-0.02\n";
    const auto descriptorName = [](int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); };

    const struct {
        const char* what;
        bool throughLink;
    } rows[] = {{"the descriptor's name", false}, {"a link to the descriptor's name", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string file = dir.write("caller/out.txt", "earlier\n");
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        std::string name = descriptorName(descriptor);
        const std::string link = dir.file("motion.tsv");
        std::filesystem::remove(link);
        if (row.throughLink) {
            std::filesystem::create_symlink(name, link);
            name = link;
        }
        PetMotionCorrector::saveMotionParameters(result, name);
        ::close(descriptor);
        EXPECT_EQ(readText(file), table);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("caller")), {}), 1);
        if (row.throughLink) {
            EXPECT_TRUE(std::filesystem::is_symlink(link));
        }
    }

    // On standard output the table follows what the run printed before it,
    // and what it prints after follows the table.
    const std::string printed = dir.file("printed.txt");
    const int status = TestSupport::waitStatusOfChild([&] {
        const int file = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || ::dup2(file, 1) < 0)
            _exit(3);
        std::cout << "before" << std::endl;
        PetMotionCorrector::saveMotionParameters(result, descriptorName(1));
        std::cout << "after" << std::endl;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readText(printed), "before\n" + table + "after\n");

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    PetMotionCorrector::saveMotionParameters(result, descriptorName(pipeEnds[1]));
    ::close(pipeEnds[1]);
    std::string piped(4096, '\0');
    piped.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(pipeEnds[0], piped.data(), piped.size()))));
    ::close(pipeEnds[0]);
    EXPECT_EQ(piped, table);

    const std::string folder = dir.file("folder.tsv");
    std::filesystem::create_directory(folder);
    try {
        PetMotionCorrector::saveMotionParameters(result, folder);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "Unable to open motion output: " + folder + " (Is a directory)");
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A three-frame series (frame 1 shifted, frame 2 rotated and shifted),
// corrected once for the tests below.
class PetMotionCorrectorRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory = new TestSupport::TemporaryDirectory();
        motions.assign(3, MotionSeries::Motion{});
        motions[1].translation = {4.5, -2.0, 3.0};
        motions[2].angles = {0.04, -0.03, 0.05};
        motions[2].translation = {1.0, 2.0, -1.5};
        motions[2].centre = {5.0, -8.0, 4.0};
        path = directory->file("series.nii.gz");
        Common::nifti::saveImage4D(MotionSeries::make(motions), path);
        input = Common::nifti::loadImage4D(path);
        result = new PetMotionCorrectionResult(PetMotionCorrector().correct(path, true, true));
    }
    static void TearDownTestSuite()
    {
        delete result;
        input = nullptr;
        delete directory;
    }

    static TestSupport::TemporaryDirectory* directory;
    static std::vector<MotionSeries::Motion> motions;
    static std::string path;
    static Dynamic::Pointer input;
    static PetMotionCorrectionResult* result;
};

TestSupport::TemporaryDirectory* PetMotionCorrectorRun::directory = nullptr;
std::vector<MotionSeries::Motion> PetMotionCorrectorRun::motions;
std::string PetMotionCorrectorRun::path;
Dynamic::Pointer PetMotionCorrectorRun::input;
PetMotionCorrectionResult* PetMotionCorrectorRun::result = nullptr;

// The kit's small series (the demo head on a coarse grid of 3.5 x 3.5 x 4 mm
// voxels, NIfTI-2): a frame that did not move (fresh noise) and an exact copy
// of frame 0 come out within 0.3 mm at the corners of a 20 cm box, a shift and
// a shift with a turn about a mixed axis within 0.5 mm (on this grid; the
// command's tests hold finer grids to 0.3 mm). A frame left one first step of
// the optimiser (2 mm) off, a wrong sign, degrees for radians or a table
// shifted by a frame breaks it. A second run gives the same table to the last
// bit.
TEST(PetMotionCorrectorKit, FramesComeOutWhereTheyAreAndTheSameEveryRun)
{
    const std::string path = std::string(RIDIZOVE_RUNTIME_DIR) + "/demo/motion/pet_motion_small_nifti2.nii";
    const auto truth =
        MotionTruth::readTable(std::string(RIDIZOVE_RUNTIME_DIR) + "/demo/motion/pet_motion_small_nifti2_truth.tsv");
    ASSERT_EQ(truth.size(), 5u) << "the kit's series: reference, still, copy, shift, turn";
    const double bound[5] = {0.0, 0.3, 0.3, 0.5, 0.5};

    const auto result = PetMotionCorrector().correct(path, false, false);
    ASSERT_EQ(result.motionParameters.size(), truth.size());
    const auto errors = MotionTruth::frameCornerErrors(path, result.motionParameters, truth);
    for (std::uint32_t t = 0; t < truth.size(); ++t) {
        EXPECT_EQ(result.motionParameters[t].frame, t);
        EXPECT_LE(errors[t], bound[t]) << "frame " << t << ": mean corner error in mm";
    }

    const auto again = PetMotionCorrector().correct(path, false, false);
    ASSERT_EQ(again.motionParameters.size(), truth.size());
    for (std::size_t t = 0; t < truth.size(); ++t) {
        const auto& a = again.motionParameters[t];
        const auto& b = result.motionParameters[t];
        EXPECT_TRUE(a.tx == b.tx && a.ty == b.ty && a.tz == b.tz && a.rx == b.rx && a.ry == b.ry && a.rz == b.rz)
            << "frame " << t;
    }
}

// The phantom series: each frame's table row in the corrector's terms (the
// accuracy itself is checked on the kit's series above).
TEST_F(PetMotionCorrectorRun, RecoversTheKnownMotionOfEachFrame)
{
    ASSERT_EQ(result->motionParameters.size(), 3u);
    for (std::uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(result->motionParameters[t].frame, t);
    }
    const auto errors = MotionTruth::frameCornerErrors(path, result->motionParameters, truthRows(motions, input));
    for (std::size_t t = 0; t < errors.size(); ++t) {
        EXPECT_LE(errors[t], 0.5) << "frame " << t << ": mean corner error in mm";
    }
    const auto& first = result->motionParameters[0];
    EXPECT_EQ(first.tx, 0.0);
    EXPECT_EQ(first.rx, 0.0);
}

// The mean is the frames summed in single precision in frame order, then
// multiplied by the float nearest to 1/3: it must match to the bit.
TEST_F(PetMotionCorrectorRun, MeanIsTheFloatSumTimesTheReciprocal)
{
    const auto c0 = voxelsOf(frameOf(result->correctedDynamic, 0));
    const auto c1 = voxelsOf(frameOf(result->correctedDynamic, 1));
    const auto c2 = voxelsOf(frameOf(result->correctedDynamic, 2));
    const auto mean = voxelsOf(result->averagedImage);
    ASSERT_EQ(mean.size(), c0.size());
    const float third = 1.0f / 3.0f;
    std::size_t differsFromDivision = 0;
    for (std::size_t i = 0; i < mean.size(); ++i) {
        float sum = 0.0f;
        sum += c0[i];
        sum += c1[i];
        sum += c2[i];
        ASSERT_EQ(mean[i], sum * third) << "voxel " << i;
        differsFromDivision += (sum * third != sum / 3.0f) ? 1 : 0;
    }
    EXPECT_GT(differsFromDivision, 0u);  // the series tells the two apart
}

TEST_F(PetMotionCorrectorRun, OutputsKeepTheInputGeometryAndFrameZero)
{
    expectGeometryOfFrame(result->averagedImage, input);
    expectGeometryOfSeries(result->correctedDynamic, input);
    EXPECT_EQ(voxelsOf(frameOf(result->correctedDynamic, 0)), voxelsOf(frameOf(input, 0)));
}

// Voxels of frame 0's grid that the shift of frame 1 carries out of frame 1's
// field of view (by more than half a voxel beyond the registration's error)
// are 0.
TEST_F(PetMotionCorrectorRun, VoxelsMappedOutsideTheMovingFrameAreZero)
{
    const auto corrected = frameOf(result->correctedDynamic, 1);
    const auto size = corrected->GetLargestPossibleRegion().GetSize();
    std::size_t checked = 0;
    for (itk::ImageRegionConstIteratorWithIndex<Frame> it(corrected, corrected->GetLargestPossibleRegion());
         !it.IsAtEnd(); ++it) {
        Frame::PointType p;
        corrected->TransformIndexToPhysicalPoint(it.GetIndex(), p);
        const auto moved = MotionSeries::apply(motions[1], {p[0], p[1], p[2]});
        Frame::PointType q;
        for (unsigned int i = 0; i < 3; ++i) {
            q[i] = moved[i];
        }
        const auto index = corrected->TransformPhysicalPointToContinuousIndex<double>(q);
        bool outside = false;
        for (unsigned int i = 0; i < 3; ++i) {
            outside = outside || index[i] < -1.0 || index[i] > static_cast<double>(size[i]);
        }
        if (outside) {
            ++checked;
            ASSERT_EQ(it.Get(), 0.0f) << it.GetIndex();
        }
    }
    EXPECT_GT(checked, 0u);
}

TEST_F(PetMotionCorrectorRun, SavedOutputsReadBackAsBuilt)
{
    TestSupport::TemporaryDirectory out;
    PetMotionCorrector::saveAveragedImage(*result, out.file("mean.nii.gz"));
    PetMotionCorrector::saveCorrectedDynamicImage(*result, out.file("corrected.nii"));
    PetMotionCorrector::saveMotionParameters(*result, out.file("motion.tsv"));
    EXPECT_EQ(voxelsOf(Common::nifti::loadImage(out.file("mean.nii.gz"))), voxelsOf(result->averagedImage));
    const auto corrected = Common::nifti::loadImage4D(out.file("corrected.nii"));
    expectGeometryOfSeries(corrected, input);
    const auto* saved = corrected->GetBufferPointer();
    EXPECT_TRUE(std::equal(saved, saved + corrected->GetPixelContainer()->Size(),
                           result->correctedDynamic->GetBufferPointer()));
    const auto lines = readText(out.file("motion.tsv"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
    EXPECT_NE(lines.find("\n2\t"), std::string::npos);
}

}  // namespace
// A frame moved further than a small field of view can show: the search
// follows it out of the field, and an answer that leaves most of the head
// outside the moving frame is refused in the corrector's own line, never
// written as a table. A move the field still shows is answered.
TEST(PetMotionCorrector, AnswerThatTakesTheHeadOutOfTheFieldIsRefused)
{
    for (const double shift : {8.0, 20.0}) {
        SCOPED_TRACE(std::to_string(shift) + " mm");
        std::vector<MotionSeries::Motion> motions(2);
        motions[1].translation = {shift, 0.0, 0.0};
        TestSupport::TemporaryDirectory dir;
        const std::string path = dir.file("series.nii");
        Common::nifti::saveImage4D(MotionSeries::make(motions, MotionSeries::centredGrid({{16, 16, 16}}, 2.0)), path);
        if (shift < 10.0) {
            const auto result = PetMotionCorrector().correct(path, false, false);
            EXPECT_NEAR(result.motionParameters[1].tx, shift, 1.0);
            continue;
        }
        try {
            PetMotionCorrector().correct(path, false, false);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(),
                      "Motion correction of frame 1 failed: the registration kept 101 of frame 0's 984 head "
                      "voxels in the field of view, and at least 1000 are needed to register: " +
                          path);
        }
    }
}

namespace {

using Pipeline::Preprocessing::PetMotionParameters;
using SeriesAndTruth = std::pair<Common::FloatImage4DPointer, std::vector<PetMotionParameters>>;

std::string kitFile(const std::string& name)
{
    return std::string(RIDIZOVE_RUNTIME_DIR) + "/demo/" + name;
}

// A 4-D series of one volume's geometry and `frames` frames of `size`
// voxels, starting at voxel `first` of that volume.
Common::FloatImage4DPointer seriesLike(const Dynamic* volume, const Dynamic::IndexType& first,
                                       const std::array<unsigned long, 3>& size, unsigned int frames)
{
    auto series = Dynamic::New();
    Dynamic::SizeType extent;
    for (unsigned int i = 0; i < 3; ++i) {
        extent[i] = size[i];
    }
    extent[3] = frames;
    series->CopyInformation(volume);
    series->SetRegions(Dynamic::RegionType(extent));
    Dynamic::PointType origin;
    volume->TransformIndexToPhysicalPoint(first, origin);
    series->SetOrigin(origin);
    series->Allocate(true);
    return series;
}

// The kit's native PET (120 x 120 x 76 voxels) given as two frames of
// `slices` slices each: frame 0 from slice `first` up, frame 1 from slice
// `second` up, on frame 0's grid, as a series assembled from the wrong parts
// would be. There is no motion to find.
SeriesAndTruth partsOfTheKitHead(const std::string& name, long first, long second, unsigned long slices)
{
    const auto volume = Common::nifti::loadImage4D(kitFile(name));
    const auto size = volume->GetLargestPossibleRegion().GetSize();
    const std::size_t perSlice = size[0] * size[1];
    auto series = seriesLike(volume, {{0, 0, first, 0}}, {{size[0], size[1], slices}}, 2);
    const long starts[2] = {first, second};
    for (unsigned int t = 0; t < 2; ++t) {
        std::copy_n(volume->GetBufferPointer() + perSlice * starts[t], perSlice * slices,
                    series->GetBufferPointer() + perSlice * slices * t);
    }
    return {series, {}};
}

// A crop of `size` voxels from voxel `first` of frames 0 and 1 of the kit's
// coarse motion series (3.5 x 3.5 x 4 mm voxels; frame 1 did not move), frame
// 1's content moved 6 voxels (21 mm) along x and the voxels it leaves set to 0.
SeriesAndTruth kitCropMovedAlongX(const Dynamic::IndexType& first, const std::array<unsigned long, 3>& size)
{
    constexpr long kShift = 6;
    const auto kit = Common::nifti::loadImage4D(kitFile("motion/pet_motion_small_nifti2.nii"));
    auto series = seriesLike(kit, first, size, 2);
    for (itk::ImageRegionIteratorWithIndex<Dynamic> it(series, series->GetLargestPossibleRegion()); !it.IsAtEnd();
         ++it) {
        Dynamic::IndexType from = it.GetIndex();
        for (unsigned int i = 0; i < 3; ++i) {
            from[i] += first[i];
        }
        if (from[3] == 1) {
            from[0] -= kShift;
        }
        it.Set(from[0] < first[0] ? 0.0f : kit->GetPixel(from));
    }
    // Content at p in frame 0 lies at p + 21 mm along the grid's first axis in
    // frame 1: no turn, so the translation is the same about any centre.
    const double moved = kit->GetSpacing()[0] * kShift;
    const auto direction = kit->GetDirection();
    return {series,
            {{0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
             {1, direction[0][0] * moved, direction[1][0] * moved, direction[2][0] * moved, 0.0, 0.0, 0.0}}};
}

SeriesAndTruth slabMovedAlongZ()
{
    std::vector<MotionSeries::Motion> motions(2);
    motions[1].translation = {0.0, 0.0, 17.0};
    auto grid = MotionSeries::centredGrid({{64, 64, 16}}, 2.0);
    grid.pointsPerAxis = 2;
    const auto series = MotionSeries::make(motions, grid);
    return {series, truthRows(motions, series)};
}

// Frames that show different parts of the head, against true moves that
// leave as little of the head in view. The kit's native PET given as its
// lower and upper halves, in either order, answered once with frame 1 94 mm
// down a 95 mm field, one slice of the head in common; so did a frame that
// shows another part of the head with 4 slices in common. Each must be
// refused in one line that says the frames show different parts of the head.
// A slab moved 17 mm of its 32 mm keeps 47 percent of the head in view, and
// crops of the kit's motion series whose frame 1 moved 21 mm (a third to a
// half of their field) were refused because the second start, from where the
// frame lies, cannot reach so large a move: each must be answered within a
// voxel edge. Where neither start reaches the move (the 16 x 16 x 16 crop at
// the field's centre: 10 mm and 2 mm for 21 mm, the frames agreeing on both
// alike), the frame is refused, not answered 10 mm off.
TEST(PetMotionCorrector, FramesOfDifferentPartsOfTheHeadAreRefusedAndTrueLargeMovesAnswered)
{
    const std::string differentParts =
        " head voxels in the field of view, under a quarter: the frames show different parts of the head, with only "
        "a sliver in common";
    const std::string twoStarts = " mm), which leaves its motion undetermined";
    struct Case {
        std::string what;
        std::function<SeriesAndTruth()> make;
        double bound;         // mm at the field's corners, when answered
        std::string refusal;  // the end of the refusal before ": <path>"; empty: answered
    };
    const Case cases[] = {
        {"the kit head's halves, lower first",
         [] { return partsOfTheKitHead("amyloid_positive_native.nii.gz", 0, 38, 38); }, 0.0, differentParts},
        {"the kit head's halves, upper first",
         [] { return partsOfTheKitHead("amyloid_positive_native.nii.gz", 38, 0, 38); }, 0.0, differentParts},
        {"the tau head's halves, lower first",
         [] { return partsOfTheKitHead("tau_positive_native.nii.gz", 0, 38, 38); }, 0.0, differentParts},
        {"the amyloid-negative head's halves, lower first",
         [] { return partsOfTheKitHead("amyloid_negative_native.nii.gz", 0, 38, 38); }, 0.0, differentParts},
        {"another part of the head, 4 slices in common",
         [] { return partsOfTheKitHead("amyloid_positive_native.nii.gz", 0, 34, 38); }, 0.0, differentParts},
        {"slab of 64 x 64 x 16 voxels of 2 mm moved 17 mm along z", slabMovedAlongZ, 2.0, ""},
        {"kit crop of 24 x 24 x 24 moved 21 mm",
         [] {
             return kitCropMovedAlongX({{20, 20, 12, 0}}, {{24, 24, 24}});
         },
         4.0, ""},
        {"kit crop of 16 x 16 x 16 moved 21 mm",
         [] {
             return kitCropMovedAlongX({{25, 21, 14, 0}}, {{16, 16, 16}});
         },
         4.0, ""},
        {"kit crop of 12 x 12 x 12 moved 21 mm",
         [] {
             return kitCropMovedAlongX({{26, 26, 18, 0}}, {{12, 12, 12}});
         },
         4.0, ""},
        {"kit crop of 16 x 16 x 8 moved 21 mm",
         [] {
             return kitCropMovedAlongX({{27, 21, 18, 0}}, {{16, 16, 8}});
         },
         4.0, ""},
        {"kit crop of 16 x 16 x 16 at the field's centre moved 21 mm",
         [] {
             return kitCropMovedAlongX({{24, 24, 16, 0}}, {{16, 16, 16}});
         },
         0.0, twoStarts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TemporaryDirectory dir;
        const std::string path = dir.file("series.nii");
        const auto [series, truth] = c.make();
        Common::nifti::saveImage4D(series, path);
        if (!c.refusal.empty()) {
            try {
                PetMotionCorrector().correct(path, false, false);
                ADD_FAILURE() << "answered a series it should refuse";
            } catch (const std::invalid_argument& error) {
                const std::string text = error.what();
                EXPECT_EQ(text.rfind("Motion correction of frame 1 failed: ", 0), 0u) << text;
                const std::string end = c.refusal + ": " + path;
                EXPECT_EQ(text.substr(text.size() - std::min(text.size(), end.size())), end);
            }
            continue;
        }
        const auto result = PetMotionCorrector().correct(path, false, false);
        const auto errors = MotionTruth::fieldCornerErrors(path, result.motionParameters, truth);
        for (std::size_t t = 0; t < errors.size(); ++t) {
            EXPECT_LE(errors[t], c.bound) << "frame " << t << ": mean corner error in mm";
        }
    }
}

}  // namespace
