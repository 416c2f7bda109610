#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/ImageTypes.h"
#include "normalization/DebugImagePath.h"

#include <itkSmartPointer.h>

class IConfiguration;
class NonlinearRegistrationEngine;

// Brings a rigidly aligned image into cropped template space with the affine
// VoxelMorph model, and template-space images back onto a rigid image's
// anatomy. Both directions work on the grid of the padded template.
class VoxelMorphNormalizer {
public:
    using ImagePointer = Common::FloatImagePointer;
    using ImageConstPointer = Common::FloatImageConstPointer;

    // Loads the model named `modelName` and the padded template.
    VoxelMorphNormalizer(std::shared_ptr<IConfiguration> config, const std::string& modelName);
    // The same with the padded template already in memory (read, never changed).
    VoxelMorphNormalizer(std::shared_ptr<IConfiguration> config, const std::string& modelName,
                         ImagePointer paddedTemplateImage);
    ~VoxelMorphNormalizer();

    VoxelMorphNormalizer(const VoxelMorphNormalizer&) = delete;
    VoxelMorphNormalizer& operator=(const VoxelMorphNormalizer&) = delete;

    void setDebugMode(bool enabled, const std::string& prefix);
    // Files that debug images must never replace (the run's input and output).
    void setProtectedPaths(std::vector<std::string> paths);
    // Written only with debug on and a prefix: <prefix>_<name>.nii.
    void saveDebugImage(ImageConstPointer image, DebugImagePath::Image kind, std::size_t number = 0);

    // The forward warp, cropped to the configured box.
    ImagePointer normalize(ImageConstPointer image);
    // The configured box of an image on the padded grid. Both refuse a box
    // that does not fit the grid (requireCropWithinGrid) before any work.
    ImagePointer cropMNI(ImageConstPointer image);
    // Throws std::runtime_error, one line naming the settings, unless the
    // configured crop lies within the grid of `grid` (the padded template).
    static void requireCropWithinGrid(const IConfiguration& configuration, ImageConstPointer grid);
    // Each template-space image warped into the rigid image's space, in list
    // order, on the (uncropped) padded grid.
    std::vector<ImagePointer> inverseWarpChannels(ImageConstPointer rigidImage,
                                                  const std::vector<ImagePointer>& templateImages);
    ImagePointer inverseWarp(ImageConstPointer rigidImage, ImagePointer templateImage);

private:
    struct ModelArrays;
    // The raw, preprocessed and template buffers of one model run.
    ModelArrays prepareModelArrays(ImageConstPointer image);
    // A copy of the padded template's grid filled with the given values.
    ImagePointer imageOnPaddedGrid(const std::vector<float>& values);

    std::shared_ptr<IConfiguration> config;
    std::unique_ptr<NonlinearRegistrationEngine> engine;
    ImagePointer paddedTemplate;
    std::vector<float> templateValues;  // the padded template as the model reads it
    bool debug = false;
    std::string debugPrefix;
    std::vector<std::string> protectedPaths;
};
