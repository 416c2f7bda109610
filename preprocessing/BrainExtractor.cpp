/*
 * Builds a brain mask for a native image and blanks everything outside it. extract aligns a copy
 * of the input, warps the template mask onto that copy and hands both to maskFromWarped, which
 * does the remaining work without any object state. The mask is computed in the aligned geometry
 * and moved back to the native one by replacing its header alone. This works because the aligned
 * copy has the same voxels in the same order as the input, a condition checked before the work
 * starts.
 */
#include "preprocessing/BrainExtractor.h"

#include "preprocessing/MaskMorphology.h"
#include "preprocessing/TemplateMaskWarp.h"
#include "preprocessing/WarpedMaskTransfer.h"

#include <itkImage.h>

#include <algorithm>
#include <stdexcept>

namespace {

using Common::BinaryImage;
using Common::BinaryImagePointer;
using Common::FloatImage;
using Common::FloatImageConstPointer;
using Common::FloatImagePointer;
namespace Morphology = Pipeline::Preprocessing::MaskMorphology;

// A new 0/1 image with the reference's information and region, filled from
// one byte per voxel in buffer order.
BinaryImagePointer createBinaryImage(const BinaryImage* reference, const std::vector<unsigned char>& values)
{
    auto image = BinaryImage::New();
    image->CopyInformation(reference);
    image->SetRegions(reference->GetLargestPossibleRegion());
    image->Allocate();
    // Copies as many bytes as the vector holds, so it must have exactly one per voxel of the
    // reference.
    std::copy(values.begin(), values.end(), image->GetBufferPointer());
    return image;
}

Morphology::Grid gridOf(const BinaryImage* image)
{
    const auto size = image->GetLargestPossibleRegion().GetSize();
    return {static_cast<std::int64_t>(size[0]), static_cast<std::int64_t>(size[1]), static_cast<std::int64_t>(size[2])};
}

std::vector<unsigned char> bytesOf(const BinaryImage* image)
{
    const auto count = image->GetLargestPossibleRegion().GetNumberOfPixels();
    return std::vector<unsigned char>(image->GetBufferPointer(), image->GetBufferPointer() + count);
}

BinaryImagePointer largestComponent(const BinaryImage* mask)
{
    return createBinaryImage(mask, Morphology::largestComponent(bytesOf(mask), gridOf(mask)));
}

}  // namespace

BrainExtractor::BrainExtractor(std::shared_ptr<IConfiguration> config) : configuration(std::move(config))
{
    if (!configuration) {
        throw std::invalid_argument("BrainExtractor requires configuration");
    }
}

void BrainExtractor::setDebugMode(bool enabled, const std::string& basePath)
{
    debug = enabled;
    debugBasePath = basePath;
}

void BrainExtractor::setProtectedPaths(std::vector<std::string> paths)
{
    protectedPaths = std::move(paths);
}

BrainExtractor::Result BrainExtractor::extract(FloatImageConstPointer image, FloatImagePointer templateBrainMask,
                                               float threshold) const
{
    if (!image || !templateBrainMask) {
        throw std::invalid_argument("Brain extraction requires an input image and template brain mask");
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(threshold > 0.0f && threshold < 1.0f)) {
        throw std::invalid_argument("Brain extraction threshold must be between 0 and 1");
    }

    const Pipeline::Preprocessing::TemplateMaskWarp warp{configuration, debug, debugBasePath, protectedPaths};
    const FloatImagePointer rigid = warp.alignCopy(image);
    const FloatImagePointer warped = warp.warpOnto(rigid, {templateBrainMask}).front();
    return maskFromWarped(image, rigid, warped, threshold);
}

BrainExtractor::Result BrainExtractor::maskFromWarped(const FloatImage* image, const FloatImage* rigid,
                                                      const FloatImage* warped, float threshold)
{
    // Mask and input are later matched by buffer offset alone. With different regions an offset
    // would mean different voxels, or lie outside the shorter buffer.
    if (image->GetLargestPossibleRegion() != rigid->GetLargestPossibleRegion()) {
        throw std::invalid_argument("The aligned image must keep the input's voxel grid");
    }
    // The lookup uses physical positions, so it takes the aligned image; the native one may lie
    // elsewhere in space.
    const auto map = Pipeline::Preprocessing::nearestSourceOffsets(rigid, warped);
    std::size_t count = 0;
    const BinaryImagePointer thresholded =
        Pipeline::Preprocessing::thresholdTransferred(map, warped, threshold, rigid, count);
    const auto grid = gridOf(thresholded);
    // Closing comes before hole filling because it can seal narrow gaps in the rim, which turns
    // the space behind them into a hole that can be filled. The largest part is chosen last, from
    // the finished shapes.
    const BinaryImagePointer closed = createBinaryImage(thresholded, Morphology::close(bytesOf(thresholded), grid));
    const BinaryImagePointer filled = createBinaryImage(closed, Morphology::fillHoles(bytesOf(closed), grid));

    Result result;
    result.mask = largestComponent(filled);
    // Only the geometry changes here; the mask voxels stay where they are in the buffer.
    result.mask->SetOrigin(image->GetOrigin());
    result.mask->SetSpacing(image->GetSpacing());
    result.mask->SetDirection(image->GetDirection());

    result.brainImage = Pipeline::Preprocessing::duplicateImage(image);
    float* voxel = result.brainImage->GetBufferPointer();
    const unsigned char* inside = result.mask->GetBufferPointer();
    const auto voxels = result.mask->GetLargestPossibleRegion().GetNumberOfPixels();
    // Counts the final mask, since the cleaning steps can add or remove voxels after the
    // threshold. Voxels inside keep their input value, and an empty mask gives a count of 0 and an
    // image of zeros.
    for (std::size_t i = 0; i < voxels; ++i) {
        if (inside[i]) {
            ++result.voxelCount;
        } else {
            voxel[i] = 0.0f;
        }
    }
    return result;
}
