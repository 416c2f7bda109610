#pragma once

#include "common/ImageTypes.h"

#include <itkSmartPointer.h>

#include <memory>

class IConfiguration;

namespace Pipeline::Preprocessing {

// Removes the face from PET images with a planar cut: keep masks are 1 on the
// brain side of a plane and 0 beyond it. The plane leans 5 degrees from the
// template's anterior axis towards its inferior one and lies a margin beyond
// the brain voxel farthest along its normal.
class ImageDefacer {
public:
    explicit ImageDefacer(std::shared_ptr<IConfiguration> configuration);

    // A float keep mask (1.0 keep, 0.0 remove) on the template brain mask's grid.
    Common::FloatImagePointer createTemplateKeepMask(Common::FloatImageConstPointer templateBrainMask,
                                                     float marginMm) const;

    // A keep mask (1 keep, 0 remove) on the native image's voxel grid: the image
    // is aligned rigidly (unless skipped, on a copy), the template mask is warped
    // onto it by the inverse affine VoxelMorph model and cut there. The header
    // is that of the aligned copy; the caller's image is not changed.
    Common::BinaryImagePointer createNativeKeepMask(Common::FloatImageConstPointer image,
                                                    Common::FloatImagePointer templateMask, float threshold,
                                                    bool iterativeRigid, bool skipRigid, float marginMm) const;

    // Sets the image to 0 where the mask is 0, in place; the grids must have the
    // same size (every frame of a 4-D image gets the same cut).
    static void applyMask(Common::FloatImagePointer image, Common::BinaryImageConstPointer mask);
    static void applyMask(Common::FloatImage4DPointer image, Common::BinaryImageConstPointer mask);

    // Sets a template-space image to 0 where the keep mask, resampled linearly
    // onto its grid, is below the threshold; in place.
    static void applyTemplateMask(Common::FloatImagePointer image, Common::FloatImageConstPointer templateKeepMask,
                                  float threshold);

private:
    std::shared_ptr<IConfiguration> config;
};

}  // namespace Pipeline::Preprocessing
