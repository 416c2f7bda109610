/*
 * Gives tests the kit's paths, changed copies of a demo image and a fixture that runs one metric
 * command in a scratch directory. The fixture first checks that demo images exist; its run then
 * puts the command name before the test's arguments, so tests pass options only.
 */
#include "metrics/KitCommandTest.h"

#include "common/NiftiIO.h"

#include <itkImage.h>

namespace MetricsTest {

std::filesystem::path kitDirectory()
{
    return RIDIZOVE_RUNTIME_DIR;
}

std::string demoFile(const std::string& name)
{
    return (kitDirectory() / "demo" / name).string();
}

void writeDemoWithRegion(const std::string& path, const std::string& maskRelative, float value)
{
    const auto image = Common::nifti::loadImage(demoFile("amyloid_positive_template_noiseless.nii.gz"));
    const auto mask = Common::nifti::loadImage((kitDirectory() / maskRelative).string());
    float* voxels = image->GetBufferPointer();
    const float* labels = mask->GetBufferPointer();
    // One index walks both buffers, so the mask must have the image's voxel grid and at least as
    // many voxels.
    for (std::size_t i = 0; i < image->GetPixelContainer()->Size(); ++i) {
        if (labels[i] == 1.0f) {
            voxels[i] = value;
        }
    }
    Common::nifti::saveImage(image, path);
}

void KitCommandTest::SetUp()
{
    if (!std::filesystem::exists(demoFile("tau_positive_template_noiseless.nii.gz"))) {
        GTEST_SKIP() << "the data kit's demo images are not built";
    }
}

TestSupport::ProgramOutput KitCommandTest::run(std::vector<std::string> arguments) const
{
    arguments.insert(arguments.begin(), command);
    return TestSupport::runRidizove(arguments, dir.path().string());
}

void KitCommandTest::linkDemo(const std::string& demoName, const std::string& relative) const
{
    const std::filesystem::path target = at(relative);
    // The link cannot be created until its parent folder exists.
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::create_symlink(demoFile(demoName), target);
}

}  // namespace MetricsTest
