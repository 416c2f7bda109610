/*
 * Runs the pet-motion-correct command from end to end and checks its exit code, the text on both
 * streams and the files it leaves. Most tests write a small 4D series into a TemporaryDirectory of
 * their own, while the accuracy and repeatability tests read series from the kit directory.
 * Results are read back from disk, as images, as parsed motion tables or as raw bytes. Exit codes
 * are checked first in the tests that go on to parse the outputs, because the later steps rely on
 * files a failed run would not have written.
 */
#include "CommandRun.h"
#include "CommandTestImages.h"
#include "common/NiftiIO.h"
#include "preprocessing/MotionSeries.h"
#include "preprocessing/MotionTruth.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

namespace {

namespace fs = std::filesystem;

const std::string kKit = RIDIZOVE_RUNTIME_DIR;
// The trailing space belongs to the label, so a message can be appended directly to form a whole
// expected line or the start of one.
const std::string kFailed = "[pet-motion-correct] Processing failed: ";

// Binary mode keeps the bytes as they are on disk, which the gzip cut and the byte-for-byte
// comparison below need. A file that cannot be opened gives an empty string, not an error.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole of standard output after a successful run, newline included, since callers compare it
// for equality. The "frame(s)" is literal for any count: one frame gives "Corrected 1 frame(s);
// ...".
std::string completionLine(unsigned frames, const std::string& output)
{
    return "[pet-motion-correct] Corrected " + std::to_string(frames) + " frame(s); averaged 3D PET saved to " +
           output + "\n";
}

// Frame 1 alone is given a shift; the others keep the default motion, so frame 0 stays usable as
// the unmoved reference.
std::string writeSeries(const TestSupport::TemporaryDirectory& dir, const std::string& name, unsigned frames)
{
    std::vector<MotionSeries::Motion> motions(frames);
    // With a single frame the vector holds only element 0, and index 1 would be out of range.
    if (frames > 1) {
        motions[1].translation = {3.0, -2.0, 1.5};
    }
    const std::string path = dir.file(name);
    Common::nifti::saveImage4D(MotionSeries::make(motions), path);
    return path;
}

// All three outputs: exactly the completion line and nothing else on either
// stream, the mean and the corrected series on the input's grid, and the table.
TEST(PetMotionCorrectionCommand, WritesTheMeanTheCorrectedSeriesAndTheTable)
{
    TestSupport::TemporaryDirectory dir;
    const std::string input = writeSeries(dir, "series.nii.gz", 3);
    // Each output goes to a different subdirectory that does not exist yet, so the run passes only
    // if the command creates all three.
    const std::string mean = dir.file("out/mean.nii.gz");
    const std::string corrected = dir.file("frames/corrected.nii.gz");
    const std::string table = dir.file("tables/motion.tsv");
    const auto run = TestSupport::runRidizove({"pet-motion-correct", "--input", input, "--output", mean,
                                               "--save-corrected-dynamic", corrected, "--motion-output", table});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, completionLine(3, mean));
    EXPECT_EQ(run.err, "");

    // The input is loaded back from disk instead of reusing the series in memory, so both sides of
    // these exact comparisons have been through a file.
    const auto source = Common::nifti::loadImage4D(input);
    const auto frames = Common::nifti::loadImage4D(corrected);
    EXPECT_EQ(frames->GetLargestPossibleRegion(), source->GetLargestPossibleRegion());
    EXPECT_EQ(frames->GetDirection(), source->GetDirection());
    const auto average = CommandTestImages::read(mean);
    // The mean is 3D and cannot be compared with the 4D region directly; the x size and the
    // reversed x axis stand for the grid being kept.
    EXPECT_EQ(average.size[0], 40u);
    EXPECT_EQ(average.direction[0], -1.0);

    const std::string text = readText(table);
    // rfind with position 0 can match only at the start, so this is a prefix test. It covers the
    // header, the all-zero row of frame 0 and the start of frame 1's row; the numbers after that
    // are measured and checked with a tolerance.
    EXPECT_EQ(text.rfind("frame\ttx\tty\ttz\trx\try\trz\n0\t0\t0\t0\t0\t0\t0\n1\t", 0), 0u) << text;
    const auto rows = MotionTruth::readTable(table);
    // Must be an ASSERT, as the rows are indexed next.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].frame, 2u);
    EXPECT_NEAR(rows[1].tx, 3.0, 0.5);  // accuracy: the kit series below and the corrector's tests
}

// Optional outputs given as empty text count as absent; one frame is a
// run without registration.
TEST(PetMotionCorrectionCommand, EmptyOptionalPathsWriteOnlyTheMean)
{
    TestSupport::TemporaryDirectory dir;
    const std::string input = writeSeries(dir, "one.nii", 1);
    const std::string mean = dir.file("mean.nii");
    // The first pass leaves the options out and the second passes them as empty text. Both write
    // the same mean path, so the directory must hold two entries after either pass.
    for (const bool explicitEmpty : {false, true}) {
        std::vector<std::string> args{"pet-motion-correct", "--input", input, "--output", mean};
        if (explicitEmpty) {
            args.insert(args.end(), {"--save-corrected-dynamic", "", "--motion-output", ""});
        }
        const auto run = TestSupport::runRidizove(args, dir.path().string());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, completionLine(1, mean));
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
            ++entries;
        }
        EXPECT_EQ(entries, 2u) << "only the input and the mean";
    }
    const auto table = dir.file("table.tsv");
    const auto run =
        TestSupport::runRidizove({"pet-motion-correct", "--input", input, "--output", mean, "--motion-output", table});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // With one frame there are no measured numbers, so the complete table can be compared as text.
    EXPECT_EQ(readText(table), "frame\ttx\tty\ttz\trx\try\trz\n0\t0\t0\t0\t0\t0\t0\n");
}

// An output whose directory cannot be made ends the run before the input is
// opened (the input does not even exist here), with no path in the message.
TEST(PetMotionCorrectionCommand, OutputDirectoryThatIsAFileEndsBeforeReading)
{
    // Declared as std::string because the list holds char pointers, and the == tests below must
    // compare text, not addresses.
    for (const std::string option : {"--output", "--save-corrected-dynamic", "--motion-output"}) {
        TestSupport::TemporaryDirectory dir;
        // A regular file stands where a directory would be needed, so no path below it can be
        // created.
        const std::string blocker = dir.write("blocker", "a file\n");
        std::vector<std::string> args{"pet-motion-correct", "--input", dir.file("absent.nii.gz"), "--output",
                                      dir.file("out/mean.nii")};
        // args[4] is the value after "--output". For the other two options the mean keeps a usable
        // path and only the added option is blocked.
        if (option == "--output") {
            args[4] = blocker + "/mean.nii";
        } else {
            args.insert(args.end(), {option, blocker + (option == "--motion-output" ? "/x.tsv" : "/x.nii")});
        }
        const auto run = TestSupport::runRidizove(args);
        EXPECT_EQ(run.exitCode, 1) << option;
        // The absent input would give a "Processing failed" line instead, so this exact text also
        // proves that directories are prepared first.
        EXPECT_EQ(run.err, "[pet-motion-correct] Failed to prepare an output directory.\n") << option;
        EXPECT_EQ(run.out, "") << option;
        EXPECT_FALSE(fs::exists(dir.file("out/mean.nii"))) << option;
    }
}

// A table that cannot be written (a full disk) fails the run; the images
// written before it stay.
TEST(PetMotionCorrectionCommand, FullDiskForTheTableIsAFailure)
{
    // On Linux this device opens normally and fails writes with "No space left on device", so the
    // error appears only once the table's data is written out.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    TestSupport::TemporaryDirectory dir;
    const std::string input = writeSeries(dir, "one.nii.gz", 1);
    const std::string mean = dir.file("mean.nii.gz");
    const std::string corrected = dir.file("corrected.nii.gz");
    const auto run = TestSupport::runRidizove({"pet-motion-correct", "--input", input, "--output", mean,
                                               "--save-corrected-dynamic", corrected, "--motion-output", "/dev/full"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, kFailed + "Unable to write motion output: /dev/full (No space left on device)\n");
    // The completion line must not appear, even though both images were saved.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(fs::exists(mean));
    EXPECT_TRUE(fs::exists(corrected));
}

// Inputs the command cannot use: exit 1 with the labelled failure line,
// never a signal, and no output file.
TEST(PetMotionCorrectionCommand, BadInputsEndInTheLabelledFailureAndNoOutput)
{
    struct Case {
        std::string what;
        std::function<std::string(const TestSupport::TemporaryDirectory&)> makeInput;
        std::string message;  // start of the text after "Processing failed: "
    };
    // Builds a bare NIfTI-1 header: 348 bytes plus the 4 that follow it, with no voxel data. The
    // header size goes at byte 0 and the dimension array at byte 40, its first element being the
    // number of dimensions. header(4, 0) therefore describes a 40x40x36 series of zero frames.
    const auto header = [](std::int16_t dimension, std::int16_t frames) {
        std::string bytes(352, '\0');
        const std::int32_t size = 348;
        std::memcpy(&bytes[0], &size, 4);
        const std::int16_t dims[5] = {dimension, 40, 40, 36, frames};
        std::memcpy(&bytes[40], dims, sizeof dims);
        return bytes;
    };
    const std::string prefix = "pet-motion-correct requires a multi-frame/4D PET input; received a ";
    const Case cases[] = {
        {"missing input", [](const auto& dir) { return dir.file("absent.nii.gz"); }, "Unable to open input image: "},
        {"text file", [](const auto& dir) { return dir.write("text.nii", std::string(400, 'x')); },
         "Input does not contain a valid NIfTI-1 or NIfTI-2 header: "},
        {"3-D image",
         [](const auto& dir) {
             const std::string path = dir.file("volume.nii.gz");
             CommandTestImages::writeVolume(path);
             return path;
         },
         prefix + "3D image."},
        {"5-D header", [&](const auto& dir) { return dir.write("five.nii", header(5, 2)); }, prefix + "5D image."},
        {"2-D header", [&](const auto& dir) { return dir.write("two.nii", header(2, 1)); }, prefix + "2D image."},
        {"no frames", [&](const auto& dir) { return dir.write("empty.nii", header(4, 0)); },
         "The 4D PET input contains no frames."},
        {"huge sizes",
         [&](const auto& dir) {
             // Byte 42 is the first axis length, right after the dimension count. Four axes of
             // 30000 make 8.1e17 voxels, and at 4 bytes for each 32-bit float about 3.2e18 bytes:
             // this still fits a signed 64-bit count but no real memory.
             std::string bytes = header(4, 30000);
             const std::int16_t big[3] = {30000, 30000, 30000};
             std::memcpy(&bytes[42], big, sizeof big);
             const std::int16_t type[2] = {16, 32};
             std::memcpy(&bytes[70], type, sizeof type);
             // The explicit length of 4 keeps the terminating zero, which is part of the NIfTI
             // magic.
             bytes.replace(344, 4, std::string("n+1\0", 4));
             return dir.write("huge.nii", bytes);
         },
         ""},
        {"cut gzip",
         [](const auto& dir) {
             // Keeping two thirds leaves a readable start but drops the end of the gzip stream
             // with its checksum. The whole file stays in the case's directory, outside results,
             // so it does not disturb the emptiness check.
             const std::string whole = writeSeries(dir, "whole.nii.gz", 2);
             const std::string bytes = readText(whole);
             return dir.write("cut.nii.gz", bytes.substr(0, bytes.size() * 2 / 3));
         },
         ""},
        {"all-zero frame",
         [](const auto& dir) {
             std::vector<MotionSeries::Motion> motions(2);
             motions[1].blank = true;
             const std::string path = dir.file("blank.nii.gz");
             Common::nifti::saveImage4D(MotionSeries::make(motions), path);
             return path;
         },
         "Frame 1 of the series has no signal (every voxel zero or not finite): "},
    };
    for (const auto& c : cases) {
        TestSupport::TemporaryDirectory dir;
        const std::string input = c.makeInput(dir);
        const std::string mean = dir.file("results/mean.nii.gz");
        const std::string corrected = dir.file("results/corrected.nii.gz");
        const std::string table = dir.file("results/motion.tsv");
        const auto run = TestSupport::runRidizove({"pet-motion-correct", "--input", input, "--output", mean,
                                                   "--save-corrected-dynamic", corrected, "--motion-output", table});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        const auto failures = CommandRun::linesStartingWith(run.err, kFailed);
        // Other lines on the error stream are allowed, but exactly one may carry the label; the
        // next line indexes it.
        ASSERT_EQ(failures.size(), 1u) << c.what << ": " << run.err;
        // A prefix test again. Where the case's message is empty, only the label itself is
        // required.
        EXPECT_EQ(failures[0].rfind(kFailed + c.message, 0), 0u) << c.what << ": " << failures[0];
        EXPECT_EQ(run.out, "") << c.what;
        // The directory exists because outputs are prepared before the input is read; being empty,
        // it shows that no partial file was left.
        EXPECT_TRUE(fs::is_directory(dir.file("results"))) << c.what;
        EXPECT_TRUE(fs::is_empty(dir.file("results"))) << c.what;
    }
}

// A series the corrector cannot use ends both commands that correct motion
// (adni-pet-core on a 4-D input) in the same one line in the program's
// words, naming the file: never the image library's text, and no output.
TEST(PetMotionCorrectionCommand, AdniPetCoreTellsAnUnusableSeriesAsPetMotionCorrectDoes)
{
    struct Case {
        std::string what;
        std::array<unsigned long, 3> size;
        std::function<float(std::size_t, float)> editFrame2;  // null: frame 2 as made
        std::string message;                                  // before ": <path>"
    };
    // The sizes separate the checks. 12x12x3 is also below 1000 voxels, so its message shows that
    // the axis check comes first; 8x8x4 passes the axis check and fails on its 256 voxels.
    // 16x16x16 gives 4096 voxels and passes both, leaving the frame's content to fail. Alternating
    // -5 and 5 is finite and not zero, so it counts as signal, yet it sums to 0 and has no centre
    // of mass.
    const Case cases[] = {
        {"a frame of NaN",
         {{16, 16, 16}},
         [](std::size_t, float) { return std::nanf(""); },
         "Frame 2 of the series has no signal (every voxel zero or not finite)"},
        {"3 voxels along z",
         {{12, 12, 3}},
         nullptr,
         "Frames of the series must be at least 4 voxels along each axis, not 12x12x3"},
        {"256 voxels",
         {{8, 8, 4}},
         nullptr,
         "Frames of the series are too small to register: 8x8x4 voxels are 256 in all, and at least 1000 are "
         "needed"},
        {"a frame with no total mass",
         {{16, 16, 16}},
         [](std::size_t i, float) { return i % 2 == 0 ? -5.0f : 5.0f; },
         "Motion correction of frame 2 failed: the centres of mass of the frame and of frame 0 could not be found"},
    };
    for (const auto& c : cases) {
        TestSupport::TemporaryDirectory dir;
        const std::string input = dir.file("series.nii.gz");
        const auto series =
            MotionSeries::make(std::vector<MotionSeries::Motion>(4), MotionSeries::centredGrid(c.size, 8.0));
        if (c.editFrame2) {
            MotionSeries::editFrame(series, 2, c.editFrame2);
        }
        Common::nifti::saveImage4D(series, input);
        const std::string output = dir.file("results/out.nii.gz");
        const std::vector<std::vector<std::string>> runs = {
            {"pet-motion-correct", "--input", input, "--output", output},
            {"adni-pet-core", "--input", input, "--output", output, "--level", "1", "--tracer", "abeta"}};
        for (const auto& args : runs) {
            // Adds the case and command name to any failure below, which is why those expectations
            // carry no text of their own.
            SCOPED_TRACE(c.what + ", " + args[0]);
            const auto run = TestSupport::runRidizove(args, dir.path().string());
            EXPECT_EQ(run.exitCode, 1);
            const std::string failed = "[" + args[0] + "] Processing failed: ";
            // Comparing whole vectors checks the number of lines and their full text at once. The
            // label comes from args[0], so it is the only part that may differ between the two
            // commands.
            EXPECT_EQ(CommandRun::linesStartingWith(run.err, failed),
                      std::vector<std::string>{failed + c.message + ": " + input});
            EXPECT_EQ(run.err.find("ITK"), std::string::npos) << run.err;
            // A results directory that was never made is accepted as well as an empty one; only a
            // leftover file fails.
            EXPECT_TRUE(!fs::exists(dir.file("results")) || fs::is_empty(dir.file("results")));
        }
    }
}

// Every frame of the kit's series of the demo head and of the other head (a
// still frame and an exact copy of frame 0 among them) comes out within
// 0.3 mm of its truth at the corners of a 20 cm box; the small NIfTI-2 and
// big-endian copies, on 3.5 x 3.5 x 4 mm voxels, within 0.5 mm. A frame left
// one first step of the optimiser (2 mm) off, or a rotation not followed to
// its end, breaks it.
TEST(PetMotionCorrectionCommand, KitSeriesMotionMatchesItsTruth)
{
    const std::pair<std::string, double> series[] = {{"pet_motion_4d.nii.gz", 0.3},
                                                     {"pet_motion_other_head_4d.nii.gz", 0.3},
                                                     {"pet_motion_small_nifti2.nii", 0.5},
                                                     {"pet_motion_small_bigendian.nii.gz", 0.5}};
    for (const auto& [name, bound] : series) {
        TestSupport::TemporaryDirectory dir;
        const std::string input = kKit + "/demo/motion/" + name;
        // Cutting at ".nii" handles both endings: "pet_motion_small_nifti2.nii" and a ".nii.gz"
        // name each lose their full extension before "_truth.tsv" is added.
        const std::string truthTable = kKit + "/demo/motion/" + name.substr(0, name.find(".nii")) + "_truth.tsv";
        const std::string mean = dir.file("mean.nii.gz");
        const std::string table = dir.file("motion.tsv");
        const auto run = TestSupport::runRidizove(
            {"pet-motion-correct", "--input", input, "--output", mean, "--motion-output", table});
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        const auto truth = MotionTruth::readTable(truthTable);
        EXPECT_EQ(run.out, completionLine(static_cast<unsigned>(truth.size()), mean)) << name;
        const auto rows = MotionTruth::readTable(table);
        // The loop below walks rows and errors in step, so the counts must agree before it starts.
        ASSERT_EQ(rows.size(), truth.size()) << name;
        const auto errors = MotionTruth::frameCornerErrors(input, rows, truth);
        for (std::size_t t = 0; t < rows.size(); ++t) {
            // Rows must be in frame order with no gaps, otherwise errors would be charged to the
            // wrong frame.
            EXPECT_EQ(rows[t].frame, t) << name;
            EXPECT_LE(errors[t], bound) << name << " frame " << t << ": mean corner error in mm";
        }
        EXPECT_EQ(CommandTestImages::read(mean).size[0],
                  Common::nifti::loadImage4D(input)->GetLargestPossibleRegion().GetSize()[0])
            << name;
    }
}

// One series gives one answer: the same motion table and the same mean,
// byte for byte, run after run, at one thread and at the default count alike.
TEST(PetMotionCorrectionCommand, RepeatedRunsGiveTheSameTableAndMean)
{
    const std::string input = kKit + "/demo/motion/pet_motion_small_nifti2.nii";
    TestSupport::TemporaryDirectory dir;
    std::vector<std::string> tables;
    std::vector<std::string> means;
    // Runs 0 and 1 use the default thread count, runs 2 and 3 a single thread.
    for (int run = 0; run < 4; ++run) {
        // Declared outside the if so that the variable stays set until the end of the iteration;
        // an object local to the if would be gone before the command starts.
        std::unique_ptr<TestSupport::ScopedEnvironmentVariable> oneThread;
        if (run >= 2) {
            oneThread =
                std::make_unique<TestSupport::ScopedEnvironmentVariable>("ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS", "1");
        }
        const std::string mean = dir.file("mean" + std::to_string(run) + ".nii");
        const std::string table = dir.file("motion" + std::to_string(run) + ".tsv");
        const auto result = TestSupport::runRidizove(
            {"pet-motion-correct", "--input", input, "--output", mean, "--motion-output", table});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        tables.push_back(readText(table));
        means.push_back(readText(mean));
    }
    // Everything is compared with run 0: run 1 tests plain repetition, runs 2 and 3 independence
    // from the thread count.
    for (std::size_t run = 1; run < tables.size(); ++run) {
        EXPECT_EQ(tables[run], tables[0]) << "run " << run << (run >= 2 ? " (one thread)" : "");
        // EXPECT_TRUE on the comparison, unlike EXPECT_EQ, does not print two whole binary images
        // when they differ.
        EXPECT_TRUE(means[run] == means[0]) << "run " << run << (run >= 2 ? " (one thread)" : "");
    }
}

}  // namespace
