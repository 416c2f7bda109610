/*
 * Runs a VoxelMorph model forwards and backwards on the grid of the padded template. The
 * constructor loads the engine and the template values once, and both directions reuse them. An
 * image is resampled to that grid and split into a raw and a preprocessed buffer, which go to the
 * engine with the template values. The forward output is cropped to the configured box, while the
 * inverse outputs keep the full grid. Model outputs are plain float lists, so their length is
 * checked before they become images again.
 */
#include "normalization/VoxelMorphNormalizer.h"

#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "config/IConfiguration.h"
#include "normalization/DebugImagePath.h"
#include "normalization/ImagePreprocessor.h"
#include "normalization/NonlinearRegistrationEngine.h"
#include "normalization/TemplateCrop.h"

#include <itkImage.h>
#include <itkRegionOfInterestImageFilter.h>

#include <array>
#include <stdexcept>

namespace {

std::array<std::size_t, 3> gridSizeOf(const Common::FloatImage* image)
{
    const auto size = image->GetLargestPossibleRegion().GetSize();
    return {size[0], size[1], size[2]};
}

}  // namespace

// Both buffers come from the same resampled image, so index i means the same voxel in each and in
// templateValues.
struct VoxelMorphNormalizer::ModelArrays {
    std::vector<float> raw;    // the image on the padded grid, intensities as they are
    std::vector<float> input;  // the same, clipped and rescaled to [0, 1]
};

VoxelMorphNormalizer::VoxelMorphNormalizer(std::shared_ptr<IConfiguration> configuration, const std::string& modelName)
    : VoxelMorphNormalizer(configuration, modelName, nullptr)
{}

// A null template means that the padded template is loaded from the configured path, which is how
// the two-argument constructor gets its image. A given image is shared by pointer, not copied.
VoxelMorphNormalizer::VoxelMorphNormalizer(std::shared_ptr<IConfiguration> configuration, const std::string& modelName,
                                           ImagePointer paddedTemplateImage)
    : config(std::move(configuration))
{
    // Must come before the next statements, which read the model and template paths through
    // config.
    if (!config) {
        throw std::invalid_argument("VoxelMorphNormalizer requires configuration");
    }
    engine = std::make_unique<NonlinearRegistrationEngine>(config->getModelPath(modelName));
    paddedTemplate =
        paddedTemplateImage ? paddedTemplateImage : Common::nifti::loadImage(config->getTemplatePath("padded"));
    // The template buffer is the same for every run of this normalizer.
    Common::image::extractImageData(paddedTemplate, templateValues);
}

VoxelMorphNormalizer::~VoxelMorphNormalizer() = default;

void VoxelMorphNormalizer::setDebugMode(bool enabled, const std::string& prefix)
{
    debug = enabled;
    debugPrefix = prefix;
}

void VoxelMorphNormalizer::setProtectedPaths(std::vector<std::string> paths)
{
    protectedPaths = std::move(paths);
}

void VoxelMorphNormalizer::saveDebugImage(ImageConstPointer image, DebugImagePath::Image kind, std::size_t number)
{
    // With debug on but an empty prefix nothing is written, so callers can call this without
    // checking first.
    if (!debug || debugPrefix.empty()) {
        return;
    }
    Common::nifti::saveImage(image, DebugImagePath::make(debugPrefix, kind, number, protectedPaths));
}

VoxelMorphNormalizer::ModelArrays VoxelMorphNormalizer::prepareModelArrays(ImageConstPointer image)
{
    // One resampling serves both the raw and the preprocessed buffer.
    ImagePointer resampled = Common::image::resampleToMatch(paddedTemplate, image);
    // Preprocessing works on the resampled image, so the intensities the model sees have already
    // been interpolated onto the padded grid.
    ImagePointer preprocessed = ImagePreprocessor::preprocessForVoxelMorph(resampled);
    saveDebugImage(preprocessed, DebugImagePath::Image::ElasticPreprocessed);

    ModelArrays arrays;
    Common::image::extractImageData(resampled, arrays.raw);
    Common::image::extractImageData(preprocessed, arrays.input);
    return arrays;
}

VoxelMorphNormalizer::ImagePointer VoxelMorphNormalizer::imageOnPaddedGrid(const std::vector<float>& values)
{
    // The values must hold one float per padded voxel in buffer order; normalize and
    // inverseWarpChannels check the length before they call this. The vector carries no geometry,
    // so direction, origin and spacing are taken from the template below. Without them the voxels
    // would lose their place in template space.
    ImagePointer image =
        Common::image::createImageFromVector(values, paddedTemplate->GetLargestPossibleRegion().GetSize());
    image->SetDirection(paddedTemplate->GetDirection());
    image->SetOrigin(paddedTemplate->GetOrigin());
    image->SetSpacing(paddedTemplate->GetSpacing());
    return image;
}

VoxelMorphNormalizer::ImagePointer VoxelMorphNormalizer::normalize(ImageConstPointer image)
{
    // A crop that does not fit is refused before the model's long run.
    requireCropWithinGrid(*config, paddedTemplate);
    ModelArrays arrays = prepareModelArrays(image);
    // The null pointer says that there are no template channels to warp back; inverseWarpChannels
    // passes its channels in that place.
    auto outputs = engine->predict(arrays.raw, arrays.input, templateValues, nullptr, 1);

    // A "warped" output of another length would misplace or lose voxels.
    const auto found = outputs.find("warped");
    if (found == outputs.end()) {
        throw std::runtime_error("VoxelMorph prediction did not return warped");
    }
    // The expected length comes from the template and not from the input image, because the model
    // works on the padded grid whatever the size of the input.
    const std::size_t voxels = paddedTemplate->GetLargestPossibleRegion().GetNumberOfPixels();
    if (found->second.size() != voxels) {
        throw std::runtime_error("VoxelMorph output 'warped' must contain exactly " + std::to_string(voxels) +
                                 " voxels, got " + std::to_string(found->second.size()));
    }
    // cropMNI reads and checks the box again, since it can also be called on its own with another
    // image.
    return cropMNI(imageOnPaddedGrid(found->second));
}

void VoxelMorphNormalizer::requireCropWithinGrid(const IConfiguration& configuration, ImageConstPointer grid)
{
    TemplateCrop::requireWithinGrid(TemplateCrop::configured(configuration), gridSizeOf(grid));
}

VoxelMorphNormalizer::ImagePointer VoxelMorphNormalizer::cropMNI(ImageConstPointer image)
{
    const TemplateCrop::Box box = TemplateCrop::configured(*config);
    // The check uses the grid of the image passed in, because that is the grid the region below is
    // cut from.
    TemplateCrop::requireWithinGrid(box, gridSizeOf(image));
    Common::FloatImage::IndexType start;
    Common::FloatImage::SizeType size;
    for (unsigned axis = 0; axis < 3; ++axis) {
        start[axis] = static_cast<Common::FloatImage::IndexValueType>(box.start[axis]);
        size[axis] = static_cast<Common::FloatImage::SizeValueType>(box.size[axis]);
    }

    using CropFilter = itk::RegionOfInterestImageFilter<Common::FloatImage, Common::FloatImage>;
    auto crop = CropFilter::New();
    crop->SetInput(image);
    // The filter's output starts at index 0 and its origin moves to the first voxel kept. With
    // start 8,16,8, output voxel 0,0,0 is input voxel 8,16,8 at the same physical position.
    crop->SetRegionOfInterest(Common::FloatImage::RegionType(start, size));
    crop->Update();
    return crop->GetOutput();
}

std::vector<VoxelMorphNormalizer::ImagePointer> VoxelMorphNormalizer::inverseWarpChannels(
    ImageConstPointer rigidImage, const std::vector<ImagePointer>& templateImages)
{
    if (!rigidImage || templateImages.empty()) {
        throw std::invalid_argument("Inverse VoxelMorph warping requires a rigid image and template images");
    }
    // The whole list is checked before the model runs, so a null entry at the end does not cost a
    // run. A null image given to inverseWarp is also caught here.
    for (const ImagePointer& channel : templateImages) {
        if (!channel) {
            throw std::invalid_argument("Inverse VoxelMorph template images cannot be null");
        }
    }
    // Asked before any resampling, so a model that cannot warp backwards is refused early.
    if (!engine->supportsInverseWarp()) {
        throw std::runtime_error("The configured affine VoxelMorph model does not expose inverse_warped");
    }

    ModelArrays arrays = prepareModelArrays(rigidImage);

    const std::size_t voxels = paddedTemplate->GetLargestPossibleRegion().GetNumberOfPixels();
    const std::size_t count = templateImages.size();
    // The channels lie end to end in one block: channel i fills the elements from i * voxels up
    // to, but not including, (i + 1) * voxels. Resampling each one to the padded template gives
    // them that common length.
    std::vector<float> channels;
    channels.reserve(voxels * count);
    std::vector<float> buffer;
    for (const ImagePointer& channel : templateImages) {
        Common::image::extractImageData(Common::image::resampleToMatch(paddedTemplate, channel), buffer);
        channels.insert(channels.end(), buffer.begin(), buffer.end());
    }

    auto outputs = engine->predict(arrays.raw, arrays.input, templateValues, &channels, count);
    const auto found = outputs.find("inverse_warped");
    if (found == outputs.end()) {
        throw std::runtime_error("Inverse VoxelMorph prediction did not return inverse_warped");
    }
    const std::vector<float>& warped = found->second;
    // The output must have the same layout as the input block. A shorter one would make the slices
    // below read past its end.
    if (warped.size() != voxels * count) {
        throw std::runtime_error("Inverse VoxelMorph output channel count does not match its input");
    }

    std::vector<ImagePointer> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Cuts channel i out of the block. With 1000 voxels per channel, channel 2 is elements
        // 2000 to 2999.
        const auto first = warped.begin() + static_cast<std::ptrdiff_t>(i * voxels);
        ImagePointer image = imageOnPaddedGrid(std::vector<float>(first, first + static_cast<std::ptrdiff_t>(voxels)));
        saveDebugImage(image, DebugImagePath::Image::InverseWarpedChannel, i);
        result.push_back(image);
    }
    return result;
}

VoxelMorphNormalizer::ImagePointer VoxelMorphNormalizer::inverseWarp(ImageConstPointer rigidImage,
                                                                     ImagePointer templateImage)
{
    // A list of one image gives a result of one image, so front() has an element to return;
    // failures leave as exceptions before that.
    return inverseWarpChannels(rigidImage, {templateImage}).front();
}
