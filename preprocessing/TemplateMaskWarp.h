#pragma once

#include "common/ImageTypes.h"

#include <itkSmartPointer.h>

#include <memory>
#include <string>
#include <vector>

class IConfiguration;

// The two model steps that bring template-space masks onto a native PET
// image: a rigid alignment of a copy of the image, then the inverse affine
// VoxelMorph warp of the masks onto that aligned copy. Each step builds its
// normalizer, runs it once and releases it, so the models and the padded
// template are held only during their own step.
namespace Pipeline::Preprocessing {

struct TemplateMaskWarp {
    std::shared_ptr<IConfiguration> configuration;
    bool debug = false;
    std::string debugBasePath;
    // Files the normalizers' debug images must never replace.
    std::vector<std::string> protectedPaths;

    // A deep copy of the image, its header rewritten by the rigid model.
    Common::FloatImagePointer alignCopy(const Common::FloatImage* image) const;

    // The template images warped onto the aligned image, in order, on the
    // padded template grid; one model run for all of them.
    std::vector<Common::FloatImagePointer> warpOnto(const Common::FloatImage* rigidImage,
                                                    const std::vector<Common::FloatImagePointer>& templates) const;
};

// A deep copy of a 3-D float image, disconnected from any pipeline.
Common::FloatImagePointer duplicateImage(const Common::FloatImage* image);

}  // namespace Pipeline::Preprocessing
