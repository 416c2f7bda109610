/*
 * Runs the two normalizers in turn, each local to its method: alignCopy hands the rigid one a
 * private duplicate, so the caller's image keeps its own header, and the aligned result is what
 * warpOnto takes as rigidImage.
 */
#include "preprocessing/TemplateMaskWarp.h"

#include "normalization/RigidAlignmentNormalizer.h"
#include "normalization/VoxelMorphNormalizer.h"

#include <itkImage.h>
#include <itkImageDuplicator.h>

namespace Pipeline::Preprocessing {

Common::FloatImagePointer duplicateImage(const Common::FloatImage* image)
{
    using Duplicator = itk::ImageDuplicator<Common::FloatImage>;
    auto duplicator = Duplicator::New();
    duplicator->SetInputImage(image);
    duplicator->Update();
    Common::FloatImagePointer copy = duplicator->GetOutput();
    // Leaves the copy without a pipeline source, so updating it later sets off no upstream work.
    copy->DisconnectPipeline();
    return copy;
}

Common::FloatImagePointer TemplateMaskWarp::alignCopy(const Common::FloatImage* image) const
{
    RigidAlignmentNormalizer rigid(configuration);
    // The debug settings and protected paths are handed over before align, the call that does the
    // work.
    rigid.setDebugMode(debug, debugBasePath);
    rigid.setProtectedPaths(protectedPaths);
    return rigid.align(duplicateImage(image));
}

std::vector<Common::FloatImagePointer> TemplateMaskWarp::warpOnto(
    const Common::FloatImage* rigidImage, const std::vector<Common::FloatImagePointer>& templates) const
{
    VoxelMorphNormalizer inverse(configuration, "affine_voxelmorph_inverse");
    inverse.setDebugMode(debug, debugBasePath);
    inverse.setProtectedPaths(protectedPaths);
    return inverse.inverseWarpChannels(rigidImage, templates);
}

}  // namespace Pipeline::Preprocessing
