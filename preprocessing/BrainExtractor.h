#pragma once

#include "common/ImageTypes.h"

#include <itkSmartPointer.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class IConfiguration;

// Whole-brain mask of a native PET image on its own voxel grid: a template
// brain mask is warped onto a rigidly aligned copy by the inverse VoxelMorph
// model, carried onto the native voxels by nearest neighbour, thresholded and
// cleaned (closing, hole filling, largest connected part).
class BrainExtractor {
public:
    struct Result {
        Common::FloatImagePointer brainImage;  // the input, 0 outside the mask
        Common::BinaryImagePointer mask;       // 0/1 with the input's geometry
        std::size_t voxelCount = 0;
    };

    explicit BrainExtractor(std::shared_ptr<IConfiguration> configuration);

    void setDebugMode(bool enabled, const std::string& debugBasePath);
    // Files the debug images must never replace (the input, outputs and masks).
    void setProtectedPaths(std::vector<std::string> paths);

    // The threshold must lie strictly between 0 and 1. The input is not changed.
    Result extract(Common::FloatImageConstPointer image, Common::FloatImagePointer templateBrainMask,
                   float threshold) const;

    // The steps after the inverse warp: the warped mask carried onto the
    // aligned image's voxels, thresholded (>=), closed, hole-filled and cut to
    // its largest part, then given the input's geometry and applied to a copy
    // of the input. `rigid` is the aligned copy of `image` (same voxels).
    static Result maskFromWarped(const Common::FloatImage* image, const Common::FloatImage* rigid,
                                 const Common::FloatImage* warped, float threshold);

private:
    std::shared_ptr<IConfiguration> configuration;
    bool debug = false;
    std::string debugBasePath;
    std::vector<std::string> protectedPaths;
};
