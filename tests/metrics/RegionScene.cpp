/*
 * Builds the small synthetic images and mask files that the metric tests measure. One
 * voxel-filling routine serves both the in-memory image and the masks, so they share size, origin
 * and spacing and line up voxel for voxel.
 */
#include "metrics/RegionScene.h"

#include "common/NiftiIO.h"

#include <itkImage.h>

#include <sstream>

namespace MetricsTest {
namespace {

void registerNiftiOnce()
{
    Common::nifti::ensureNiftiFactory();
}

}  // namespace

Common::FloatImagePointer makeImage(const std::function<float(int, int, int)>& value)
{
    auto image = Common::FloatImage::New();
    Common::FloatImage::SizeType size;
    size.Fill(4);
    image->SetRegions(size);
    // Allocate leaves the buffer uninitialised and needs the regions set first; the loops then
    // write all 64 voxels.
    image->Allocate();
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            for (int z = 0; z < 4; ++z) {
                image->SetPixel({{x, y, z}}, value(x, y, z));
            }
        }
    }
    return image;
}

std::string writeMask(const std::string& dir, const std::string& name, const std::function<float(int, int, int)>& value)
{
    registerNiftiOnce();
    const std::string path = dir + "/" + name;
    Common::nifti::saveImage(makeImage(value), path);
    return path;
}

RegionScene::RegionScene(const std::string& dir, float targetUptake, float referenceUptake)
{
    image = makeImage([=](int x, int, int) { return x < 2 ? targetUptake : referenceUptake; });
    voiMaskPath = writeMask(dir, "voi.nii", [](int x, int, int) { return x < 2 ? 1.0f : 0.0f; });
    refMaskPath = writeMask(dir, "ref.nii", [](int x, int, int) { return x >= 2 ? 1.0f : 0.0f; });
}

std::string formatDigits(double value, int digits)
{
    std::ostringstream out;
    // Without std::fixed, precision counts significant digits, not decimals: 1234.5 with 3 digits
    // gives 1.23e+03.
    out.precision(digits);
    out << value;
    return out.str();
}

}  // namespace MetricsTest
