/*
 * Builds planar keep masks and blanks the voxels beyond the plane. Both mask builders take a unit
 * normal from a template's direction matrix, find the brain voxel that reaches farthest along it,
 * add the margin and keep what projects no farther than that limit. The template builder works
 * straight on the mask's grid, while the native one first aligns a copy of the image, warps the
 * template mask onto it and thresholds the result. The apply methods are static and write zeros
 * into the caller's image in place.
 */
#include "preprocessing/ImageDefacer.h"

#include "common/ImageOps.h"
#include "config/IConfiguration.h"
#include "normalization/RigidAlignmentNormalizer.h"
#include "normalization/VoxelMorphNormalizer.h"
#include "preprocessing/TemplateMaskWarp.h"

#include <itkImage.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Pipeline::Preprocessing {
namespace {

using Common::BinaryImage;
using Common::BinaryImageConstPointer;
using Common::BinaryImagePointer;
using Common::FloatImage;
using Common::FloatImage4D;
using Common::FloatImage4DPointer;
using Common::FloatImageConstPointer;
using Common::FloatImagePointer;
using Normal = itk::Vector<double, 3>;

// Cosine and sine of the 5 degree tilt. They belong together: a new angle needs both changed.
constexpr double kCos5 = 0.9961946980917455;
constexpr double kSin5 = 0.08715574274765817;

// n·p for the centre of a voxel, p from ITK's index-to-physical mapping
// (origin + direction * diag(spacing) * index).
class Projection {
public:
    Projection(const itk::ImageBase<3>& image, const Normal& n) : origin(image.GetOrigin()), normal(n)
    {
        // Direction and spacing are folded into one matrix here, so that projecting a voxel costs
        // no image lookups. Column j is the physical step for one index step along axis j.
        for (unsigned i = 0; i < 3; ++i) {
            for (unsigned j = 0; j < 3; ++j) {
                matrix(i, j) = image.GetDirection()(i, j) * image.GetSpacing()[j];
            }
        }
    }

    double operator()(const itk::Index<3>& index) const
    {
        double value = 0.0;
        for (unsigned i = 0; i < 3; ++i) {
            // With an identity direction, origin -50 and spacing 2, index 10 on an axis gives p =
            // -50 + 2 * 10 = -30 there.
            double p = origin[i];
            for (unsigned j = 0; j < 3; ++j) {
                p += matrix(i, j) * static_cast<double>(index[j]);
            }
            value += normal[i] * p;
        }
        return value;
    }

private:
    itk::Point<double, 3> origin;
    itk::Matrix<double, 3, 3> matrix;
    Normal normal;
};

// Columns 1 and 2 of the direction matrix are taken as the anterior and superior axes, so the
// plane faces the right way only for a template stored in that axis order and sense.
Normal defacingPlaneNormalFromTemplate(const FloatImage& image)
{
    const auto& direction = image.GetDirection();
    Normal c1;
    Normal c2;
    for (unsigned i = 0; i < 3; ++i) {
        c1[i] = direction(i, 1);
        c2[i] = direction(i, 2);
    }
    const double length1 = c1.GetNorm();
    const double length2 = c2.GetNorm();
    // Written as a negated comparison so that a NaN length is refused along with a zero one.
    if (!(length1 > 0.0) || !(length2 > 0.0)) {
        throw std::runtime_error("Template anatomical axes are invalid");
    }
    // With an identity direction this gives about (0, 0.996, -0.087). The last division keeps the
    // normal at unit length even if the two columns are not exactly at right angles; without it a
    // margin added to n·p would not be a distance in millimetres.
    Normal v = c1 * (kCos5 / length1) - c2 * (kSin5 / length2);
    return v / v.GetNorm();
}

// 1 where limit >= n·p, 0 elsewhere, on the reference's grid.
template <typename TMask>
itk::SmartPointer<TMask> planarCut(const itk::ImageBase<3>& reference, const Normal& normal, double limit)
{
    auto mask = TMask::New();
    mask->SetRegions(reference.GetLargestPossibleRegion());
    mask->CopyInformation(&reference);
    mask->Allocate();
    const Projection project(reference, normal);
    itk::ImageRegionIteratorWithIndex<TMask> it(mask, mask->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it) {
        // The comparison includes equality, so with a zero margin the farthest brain voxel itself
        // is still kept.
        it.Set(limit >= project(it.GetIndex()) ? 1 : 0);
    }
    return mask;
}

// The largest n·p over the voxels the test accepts; throws when there is none.
template <typename TImage, typename Accept>
double farthestAlong(const TImage& image, const Normal& normal, Accept accept)
{
    const Projection project(image, normal);
    // Minus infinity marks that nothing was accepted yet. Zero would not do, because n·p can be
    // negative for every brain voxel, depending on the origin.
    double farthest = -std::numeric_limits<double>::infinity();
    itk::ImageRegionConstIteratorWithIndex<TImage> it(&image, image.GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it) {
        if (accept(it.Get())) {
            farthest = std::max(farthest, project(it.GetIndex()));
        }
    }
    if (!std::isfinite(farthest)) {
        throw std::runtime_error("Brain mask is empty");
    }
    return farthest;
}

FloatImagePointer createPlanarTemplateKeepMask(const FloatImage& brainMask, const Normal& normal, float margin)
{
    // Any value above 0.5 is brain, and so is NaN.
    const double farthest = farthestAlong(brainMask, normal, [](float value) { return !(value <= 0.5f); });
    // The normal has unit length, so the margin adds directly: a farthest projection of 60 and a
    // margin of 5 keep everything up to 65.
    return planarCut<FloatImage>(brainMask, normal, farthest + static_cast<double>(margin));
}

// 1 where the image, resampled linearly onto the reference's grid, is at least
// the threshold (NaN gives 0).
BinaryImagePointer thresholdOnReference(FloatImageConstPointer reference, FloatImageConstPointer image, float threshold)
{
    // The resampled image has the reference's grid, which is why the two iterators below can
    // advance in step without comparing indices.
    const FloatImagePointer resampled = Common::image::resampleToMatch(reference, image);
    auto mask = BinaryImage::New();
    mask->SetRegions(reference->GetLargestPossibleRegion());
    mask->CopyInformation(reference);
    mask->Allocate();
    itk::ImageRegionConstIterator<FloatImage> from(resampled, resampled->GetLargestPossibleRegion());
    itk::ImageRegionIterator<BinaryImage> to(mask, mask->GetLargestPossibleRegion());
    for (; !to.IsAtEnd(); ++from, ++to) {
        to.Set(from.Get() >= threshold ? 1 : 0);
    }
    return mask;
}

// Shared by both mask builders. Zero is accepted and puts the plane through the centre of the
// farthest brain voxel.
void requireMargin(float margin)
{
    if (margin < 0.0f) {
        throw std::invalid_argument("Defacing margin cannot be negative");
    }
}

// Works on a duplicate so that the caller's image stays as it was. skipRigid is tested first and
// wins over iterativeRigid; the duplicate then goes on unaligned.
FloatImagePointer alignedCopy(const std::shared_ptr<IConfiguration>& config, FloatImageConstPointer image,
                              bool iterativeRigid, bool skipRigid)
{
    FloatImagePointer copy = duplicateImage(image);
    if (skipRigid) {
        return copy;
    }
    RigidAlignmentNormalizer rigid(config);
    return iterativeRigid ? rigid.alignIterative(copy, 5, 2.0f) : rigid.align(copy);
}

}  // namespace

ImageDefacer::ImageDefacer(std::shared_ptr<IConfiguration> configuration) : config(std::move(configuration))
{
    // Refused here because createNativeKeepMask later hands the configuration to both the rigid
    // and the VoxelMorph normalizer.
    if (!config) {
        throw std::invalid_argument("ImageDefacer requires configuration");
    }
}

FloatImagePointer ImageDefacer::createTemplateKeepMask(FloatImageConstPointer templateBrainMask, float marginMm) const
{
    if (!templateBrainMask) {
        throw std::invalid_argument("Defacing requires a template brain mask");
    }
    requireMargin(marginMm);
    // The normal and the projections come from the same image, so the cut follows the template's
    // own axes and position.
    const Normal normal = defacingPlaneNormalFromTemplate(*templateBrainMask);
    return createPlanarTemplateKeepMask(*templateBrainMask, normal, marginMm);
}

BinaryImagePointer ImageDefacer::createNativeKeepMask(FloatImageConstPointer image, FloatImagePointer templateMask,
                                                      float threshold, bool iterativeRigid, bool skipRigid,
                                                      float marginMm) const
{
    if (!image || !templateMask) {
        throw std::invalid_argument("Native defacing requires an input image and template keep mask");
    }
    // The negated form also refuses NaN. Both ends are excluded: at 0 every background voxel
    // holding 0 would count as brain.
    if (!(threshold > 0.0f && threshold < 1.0f)) {
        throw std::invalid_argument("Defacing threshold must be between 0 and 1");
    }
    requireMargin(marginMm);

    const FloatImagePointer aligned = alignedCopy(config, image, iterativeRigid, skipRigid);
    FloatImagePointer warped;
    {
        // The inner block destroys the normalizer as soon as the warp is done, so it is gone
        // before the threshold and the cut; only the warped image outlives it.
        VoxelMorphNormalizer inverse(config, "affine_voxelmorph_inverse");
        warped = inverse.inverseWarp(aligned, templateMask);
    }
    const BinaryImagePointer brain = thresholdOnReference(aligned, warped, threshold);
    // The cut's orientation is the template's: rigid alignment has put the
    // native image's physical axes into the template's orientation.
    const Normal normal = defacingPlaneNormalFromTemplate(*templateMask);
    // thresholdOnReference writes only 0 and 1, so testing for 1 finds every brain voxel. If the
    // warp leaves nothing at or above the threshold, farthestAlong throws instead of returning a
    // mask.
    const double farthest = farthestAlong(*brain, normal, [](unsigned char value) { return value == 1; });
    return planarCut<BinaryImage>(*aligned, normal, farthest + static_cast<double>(marginMm));
}

void ImageDefacer::applyMask(FloatImagePointer image, BinaryImageConstPointer mask)
{
    // Only the sizes are compared, not origin, spacing or direction: a mask from
    // createNativeKeepMask carries the aligned copy's header, which can differ from that of the
    // image it is applied to.
    if (!image || !mask || image->GetLargestPossibleRegion().GetSize() != mask->GetLargestPossibleRegion().GetSize()) {
        throw std::invalid_argument("Defacing image and mask grids do not match");
    }
    itk::ImageRegionIterator<FloatImage> voxel(image, image->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<BinaryImage> keep(mask, mask->GetLargestPossibleRegion());
    for (; !voxel.IsAtEnd(); ++voxel, ++keep) {
        if (keep.Get() == 0) {
            voxel.Set(0.0f);
        }
    }
}

void ImageDefacer::applyMask(FloatImage4DPointer image, BinaryImageConstPointer mask)
{
    if (!image || !mask) {
        throw std::invalid_argument("Defacing dynamic image and mask cannot be null");
    }
    const auto& region = image->GetLargestPossibleRegion();
    const auto& maskRegion = mask->GetLargestPossibleRegion();
    // The fourth axis is left out of the comparison, so any number of frames is accepted.
    for (unsigned axis = 0; axis < 3; ++axis) {
        if (region.GetSize()[axis] != maskRegion.GetSize()[axis]) {
            throw std::invalid_argument("Defacing dynamic image and mask grids do not match");
        }
    }
    // Within a frame both walks run x fastest over the same sizes, so the mask
    // walk starts again at every frame.
    itk::ImageRegionIterator<FloatImage4D> voxel(image, region);
    itk::ImageRegionConstIterator<BinaryImage> keep(mask, maskRegion);
    for (; !voxel.IsAtEnd(); ++voxel, ++keep) {
        // The restart comes before the mask is read. With a 2 x 2 x 2 mask, image voxel 8 is the
        // first of frame 1 and reads mask voxel 0 again.
        if (keep.IsAtEnd()) {
            keep.GoToBegin();
        }
        if (keep.Get() == 0) {
            voxel.Set(0.0f);
        }
    }
}

void ImageDefacer::applyTemplateMask(FloatImagePointer image, FloatImageConstPointer templateKeepMask, float threshold)
{
    // Both images are needed; a missing one is refused before anything changes.
    if (!image || !templateKeepMask) {
        throw std::invalid_argument("Template defacing requires an image and a template keep mask");
    }
    // The mask is complete before applyMask writes its first zero, and it lies on the image's own
    // grid, so the size check there holds.
    applyMask(image, thresholdOnReference(image, templateKeepMask, threshold));
}

}  // namespace Pipeline::Preprocessing
