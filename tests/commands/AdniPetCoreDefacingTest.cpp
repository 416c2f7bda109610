/*
 * Runs adni-pet-core with --deface on the demo head, once as a 4-D series and once as a static
 * scan, and judges the written images voxel by voxel. Levels 1 and 2 go through measure(), which
 * compares an image with the native brain and face masks, so it fits only images on that native
 * grid. Level 3 lies on another grid and is checked against a keep mask that the test builds with
 * ImageDefacer and resamples to match. Each run must exit with 0 before its output files are
 * loaded.
 */
#include "CommandRun.h"
#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "normalization/FakeConfiguration.h"
#include "preprocessing/ImageDefacer.h"
#include "support/RunProgram.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <itkImage.h>
#include <itkImageRegionConstIterator.h>

#include <filesystem>
#include <iostream>

namespace {

namespace stdfs = std::filesystem;
using Common::FloatImage;
using Common::FloatImagePointer;

using CommandRun::kitFile;

// Both values are fractions from 0 to 1 of the voxels in the respective mask, not voxel counts.
struct Figures {
    double brainKept = 0.0;   // brain voxels that keep a non-zero value
    double faceZeroed = 0.0;  // face voxels set to 0
};

// Measured against the kit's native truth masks of the demo head.
Figures measure(const FloatImagePointer& image)
{
    const auto brain = Common::nifti::loadImage(kitFile("demo/native_brain_mask.nii.gz"));
    const auto face = Common::nifti::loadImage(kitFile("demo/native_face_mask.nii.gz"));
    // The loop below steps three iterators together and tests only the image's for the end, so
    // image and masks must have the same size.
    EXPECT_EQ(image->GetLargestPossibleRegion().GetSize(), brain->GetLargestPossibleRegion().GetSize());
    std::size_t brainTotal = 0, brainKept = 0, faceTotal = 0, faceZeroed = 0;
    itk::ImageRegionConstIterator<FloatImage> v(image, image->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<FloatImage> b(brain, brain->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<FloatImage> f(face, face->GetLargestPossibleRegion());
    for (; !v.IsAtEnd(); ++v, ++b, ++f) {
        if (b.Get() == 1.0f) {
            ++brainTotal;
            // Kept means non-zero, so a brain voxel that was already 0 in the scan counts as lost.
            brainKept += v.Get() != 0.0f ? 1 : 0;
        }
        if (f.Get() == 1.0f) {
            ++faceTotal;
            faceZeroed += v.Get() == 0.0f ? 1 : 0;
        }
    }
    // The casts come before the division because integer division would turn 916 of 1000 into 0
    // instead of 0.916. An empty mask gives 0/0, a NaN, which fails the EXPECT_GE checks of the
    // callers.
    return {double(brainKept) / double(brainTotal), double(faceZeroed) / double(faceTotal)};
}

// Face removal on the kit's 4-D demo with all three levels: the lines in
// order, the face gone from levels 1 and 2 while the brain stays, level 3 zero
// wherever the template keep mask is, and no temporary file left.
TEST(AdniPetCoreDefacing, DemoSeriesLosesItsFaceAndKeepsItsBrain)
{
    TestSupport::TemporaryDirectory dir;
    // A temporary directory of its own, apart from the output directory, lets the test demand
    // later that it is completely empty.
    const stdfs::path tmp = dir.path() / "tmp";
    stdfs::create_directories(tmp);
    const stdfs::path out = dir.path() / "a";
    const std::vector<std::string> args{"adni-pet-core",
                                        "--input",
                                        kitFile("demo/amyloid_positive_dynamic_4d.nii.gz"),
                                        "--output",
                                        (out / "scan.nii.gz").string(),
                                        "--tracer",
                                        "abeta",
                                        "--level",
                                        "1",
                                        "2",
                                        "3",
                                        "--deface",
                                        "--config",
                                        dir.file("absent.toml")};
    TestSupport::ProgramOutput result;
    {
        // The inner block ends the variable's lifetime right after the run, which is why result is
        // declared outside it.
        const TestSupport::ScopedEnvironmentVariable tmpdir("TMPDIR", tmp.string());
        result = TestSupport::runRidizove(args, dir.path().string());
    }
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string label = "[adni-pet-core]";
    // The whole standard output is compared, so an extra, missing or reordered line fails, and so
    // does a missing blank line after the level 3 face message.
    EXPECT_EQ(CommandRun::lines(result.out),
              (std::vector<std::string>{
                  label + " Starting processing: " + CommandRun::commandLineOf(args),
                  label + " 4D PET detected; motion-correcting each frame to frame 0 before ADNI processing.",
                  CommandRun::fallbackConfigLine("adni-pet-core", dir.file("absent.toml")),
                  label + " Level 1 Coreg defaced and saved to " + (out / "scan_Coreg.nii.gz").string(),
                  label + " Level 2 Coreg, Avg defaced and saved to " + (out / "scan_Coreg_Avg.nii.gz").string(),
                  label + " Level 3 face voxels set to zero after spatial transform estimation.",
                  "",
                  label + " Level 3 Coreg, Avg, Std Img and Vox Siz saved to " + (out / "scan.nii.gz").string(),
                  label + " Processing completed successfully.",
              }));
    EXPECT_TRUE(stdfs::is_empty(tmp));

    // Levels 1 (every frame) and 2. The stand-in registration models place the
    // cut within a few millimetres: at least 99% of the brain stays and at
    // least 90% of the face goes (measured: 100% and 91.6%).
    const Figures average = measure(Common::nifti::loadImage((out / "scan_Coreg_Avg.nii.gz").string()));
    EXPECT_GE(average.brainKept, 0.99);
    EXPECT_GE(average.faceZeroed, 0.90);
    const auto dynamic = Common::nifti::loadImage4D((out / "scan_Coreg.nii.gz").string());
    const auto frames = dynamic->GetLargestPossibleRegion().GetSize()[3];
    // Checked with ASSERT because the loop would pass without testing anything if there were no
    // frames.
    ASSERT_EQ(frames, 4u);
    for (unsigned t = 0; t < frames; ++t) {
        auto frame = FloatImage::New();
        auto size = FloatImage::SizeType{{dynamic->GetLargestPossibleRegion().GetSize()[0],
                                          dynamic->GetLargestPossibleRegion().GetSize()[1],
                                          dynamic->GetLargestPossibleRegion().GetSize()[2]}};
        frame->SetRegions(FloatImage::RegionType(size));
        frame->Allocate();
        const std::size_t count = size[0] * size[1] * size[2];
        // ITK stores the first axis fastest and time last, so each frame is one contiguous block.
        // With a 2 x 3 x 4 volume, count is 24 and frame 2 starts at element 48.
        std::copy_n(dynamic->GetBufferPointer() + t * count, count, frame->GetBufferPointer());
        const Figures figures = measure(frame);
        EXPECT_GE(figures.brainKept, 0.99) << t;
        // Exact comparison of doubles is sound here: both are whole counts divided by the same
        // face total, so equal counts give equal quotients.
        EXPECT_EQ(figures.faceZeroed, average.faceZeroed) << "the same cut in every frame";
    }

    // Level 3: zero wherever the template keep mask, on its grid, is below one half.
    const auto level3 = Common::nifti::loadImage((out / "scan.nii.gz").string());
    const Pipeline::Preprocessing::ImageDefacer defacer(std::make_shared<FakeConfiguration>());
    // Resampling puts the mask on the grid of level 3, which the paired iterators below rely on.
    const auto keep = Common::image::resampleToMatch(
        level3,
        defacer.createTemplateKeepMask(Common::nifti::loadImage(kitFile("nii/padded_brain_mask.nii.gz")), 10.0f));
    std::size_t removed = 0, nonZeroKept = 0;
    itk::ImageRegionConstIterator<FloatImage> v(level3, level3->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<FloatImage> k(keep, keep->GetLargestPossibleRegion());
    for (; !v.IsAtEnd(); ++v, ++k) {
        // A mask value of exactly 0.5 counts as kept.
        if (k.Get() < 0.5f) {
            ++removed;
            // ASSERT stops at the first non-zero voxel and prints its index, instead of reporting
            // one failure per voxel.
            ASSERT_EQ(v.Get(), 0.0f) << v.GetIndex();
        } else {
            nonZeroKept += v.Get() != 0.0f ? 1 : 0;
        }
    }
    // These two floors keep the loop from passing emptily: a mask that removes nothing would check
    // no voxel, and an image of zeros would satisfy every check inside the loop.
    EXPECT_GT(removed, 10000u);
    EXPECT_GT(nonZeroKept, 100000u);
}

// A 3-D scan is taken as the average: level 2 is the scan with its face removed.
TEST(AdniPetCoreDefacing, StaticScanLevelTwo)
{
    TestSupport::TemporaryDirectory dir;
    const std::string output = dir.file("b/scan.nii.gz");
    const auto result = TestSupport::runRidizove(
        {"adni-pet-core", "--input", kitFile("demo/amyloid_positive_native.nii.gz"), "--output", output, "--tracer",
         "abeta", "--level", "2", "--deface", "--config", dir.file("absent.toml")},
        dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Level 2 is the only level requested, so it is saved under the given output name, without the
    // _Coreg_Avg suffix it gets when level 3 is requested too.
    EXPECT_EQ(CommandRun::linesStartingWith(result.out, "[adni-pet-core] Level 2 Coreg, Avg defaced and saved to "),
              std::vector<std::string>{"[adni-pet-core] Level 2 Coreg, Avg defaced and saved to " + output});
    const Figures figures = measure(Common::nifti::loadImage(output));
    EXPECT_GE(figures.brainKept, 0.99);
    EXPECT_GE(figures.faceZeroed, 0.90);
    // Printed for the test log only; the limits above decide the result.
    std::cout << "[ figures  ] static scan: brain kept " << figures.brainKept << ", face zeroed " << figures.faceZeroed
              << '\n';
}

}  // namespace
