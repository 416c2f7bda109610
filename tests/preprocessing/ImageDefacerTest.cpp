/*
 * Checks ImageDefacer in two stages: building a keep mask from a brain mask, and zeroing image
 * voxels the mask leaves out. Small grids with known voxels come from maskWith, binaryLike and
 * dynamicImage, so the expected cut can be computed by hand and compared voxel by voxel. Refusals
 * are checked through messageOf, which turns an exception into its text so that the exact message
 * is compared. The last test runs the native path through NormalizationFixture's models and
 * compares it with the mask built directly in template space.
 */
#include "preprocessing/ImageDefacer.h"

#include "common/ImageOps.h"
#include "normalization/NormalizationFixture.h"
#include "normalization/NormalizationTestImages.h"

#include <gtest/gtest.h>

#include <itkImage.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using Common::BinaryImage;
using Common::BinaryImagePointer;
using Common::FloatImage;
using Common::FloatImage4D;
using Common::FloatImage4DPointer;
using Common::FloatImagePointer;
using Pipeline::Preprocessing::ImageDefacer;
using Index = FloatImage::IndexType;

// The cut's unit normal is (0, cos5, −sin5) along the mask's axes. Its length is 1, so on a 1 mm
// grid a margin of 1 moves the plane by exactly 1 mm.
constexpr double kCos5 = 0.9961946980917455;
constexpr double kSin5 = 0.08715574274765817;

// A grid of 1 mm voxels at origin 0 with the given direction, 0 except at the
// listed voxels.
FloatImagePointer maskWith(const std::set<std::array<long, 3>>& voxels, float value = 1.0f,
                           const itk::Matrix<double, 3, 3>* direction = nullptr, itk::Size<3> size = {{6, 20, 24}})
{
    // With identity axes, origin 0 and 1 mm spacing, a voxel's index is also its physical
    // position, which lets the tests put indices straight into the plane equation.
    itk::Matrix<double, 3, 3> axes;
    axes.SetIdentity();
    auto image = NormalizationTestImages::make(size, 1.0, itk::Point<double, 3>(0.0), direction ? *direction : axes,
                                               [](const itk::Point<double, 3>&) { return 0.0f; });
    // SetPixel does no bounds check, so each listed voxel must lie inside size; the default grid
    // allows indices up to (5, 19, 23).
    for (const auto& v : voxels) {
        image->SetPixel(Index{{v[0], v[1], v[2]}}, value);
    }
    return image;
}

// Compares with exact ==, which suits the constants written by FillBuffer and SetPixel. A NaN
// voxel is never counted, even when the value looked for is NaN.
template <typename TImage>
std::size_t countEqual(const itk::SmartPointer<TImage>& image, typename TImage::PixelType value)
{
    std::size_t n = 0;
    itk::ImageRegionConstIterator<TImage> it(image, image->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it) {
        n += it.Get() == value ? 1 : 0;
    }
    return n;
}

// Gives the mask the reference's region, origin, spacing and direction. The regions must be set
// before Allocate, which sizes the buffer from them, and the fill must follow it because Allocate
// leaves the voxels uninitialised.
BinaryImagePointer binaryLike(const FloatImagePointer& reference, unsigned char fill)
{
    auto mask = BinaryImage::New();
    mask->SetRegions(reference->GetLargestPossibleRegion());
    mask->CopyInformation(reference);
    mask->Allocate();
    mask->FillBuffer(fill);
    return mask;
}

// The text returned when nothing is thrown matches none of the expected messages, so a missing
// refusal fails the comparison instead of passing unnoticed. Exceptions not derived from
// std::exception go on to the test framework.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

ImageDefacer defacer()
{
    return ImageDefacer(std::make_shared<FakeConfiguration>());
}

// For an identity direction n·p = cos5·y − sin5·z: a voxel is kept exactly
// where that value is at most its maximum over the brain voxels plus the margin.
TEST(ImageDefacer, TemplateKeepMaskCutsAlongTheTiltedPlane)
{
    // Each brain set needs at least one voxel, since an empty one makes createTemplateKeepMask
    // throw.
    struct Case {
        std::string what;
        std::set<std::array<long, 3>> brain;
        float margin;
    };
    const Case cases[] = {
        {"one brain voxel places the cut", {{2, 5, 4}}, 0.0f},
        {"farthest of several", {{1, 3, 3}, {2, 7, 20}, {4, 9, 10}}, 0.0f},
        {"margin moves the cut outward", {{2, 5, 4}}, 2.0f},
        {"fractional margin", {{2, 5, 4}}, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto mask = maskWith(c.brain);
        const auto keep = defacer().createTemplateKeepMask(mask, c.margin);
        // Recomputes the plane's position independently of the class. In the second case the three
        // voxels give about 2.73, 5.23 and 8.09, so {4, 9, 10} places the cut, although {2, 7, 20}
        // lies much further along z.
        double farthest = -std::numeric_limits<double>::infinity();
        for (const auto& v : c.brain) {
            farthest = std::max(farthest, kCos5 * double(v[1]) - kSin5 * double(v[2]));
        }
        EXPECT_EQ(keep->GetOrigin(), mask->GetOrigin());
        EXPECT_EQ(keep->GetDirection(), mask->GetDirection());
        EXPECT_EQ(keep->GetLargestPossibleRegion(), mask->GetLargestPossibleRegion());
        std::size_t kept = 0;
        itk::ImageRegionConstIteratorWithIndex<FloatImage> it(keep, keep->GetLargestPossibleRegion());
        for (; !it.IsAtEnd(); ++it) {
            const auto& at = it.GetIndex();
            const double along = kCos5 * double(at[1]) - kSin5 * double(at[2]);
            // The comparison includes equality: at margin 0 the brain voxel that places the cut
            // lies exactly on the plane and must be kept. For {2, 5, 4} the limit is about 4.63,
            // so at y = 6 voxels are removed up to z = 15 and kept from z = 16.
            const float expected = along <= farthest + double(c.margin) ? 1.0f : 0.0f;
            ASSERT_EQ(it.Get(), expected) << at;
            kept += it.Get() == 1.0f ? 1 : 0;
        }
        // Both sides of the plane must fall inside the grid, otherwise a case would pass without
        // showing where the cut lies.
        EXPECT_GT(kept, 0u);
        EXPECT_LT(kept, keep->GetLargestPossibleRegion().GetNumberOfPixels());
        for (const auto& v : c.brain) {
            EXPECT_EQ(keep->GetPixel(Index{{v[0], v[1], v[2]}}), 1.0f) << "brain voxels stay";
        }
    }
    // Margin 0: the brain voxel farthest along the normal stays, the next one
    // along y goes; with 1 mm more margin it stays too.
    const auto single = maskWith({{2, 5, 4}});
    // The limit is 0.9962·5 − 0.0872·4 ≈ 4.632 and the voxel at y = 6 lies at about 5.629. One
    // more millimetre raises the limit to 5.632, just enough to keep it.
    EXPECT_EQ(defacer().createTemplateKeepMask(single, 0.0f)->GetPixel(Index{{2, 5, 4}}), 1.0f);
    EXPECT_EQ(defacer().createTemplateKeepMask(single, 0.0f)->GetPixel(Index{{2, 6, 4}}), 0.0f);
    EXPECT_EQ(defacer().createTemplateKeepMask(single, 1.0f)->GetPixel(Index{{2, 6, 4}}), 1.0f);
}

// The plane follows the mask's own axes: with y reversed (the kit's templates
// store y from anterior to posterior) the cut still removes the voxels at
// high index y, which now lie at low physical y.
TEST(ImageDefacer, PlaneFollowsTheTemplateDirection)
{
    itk::Matrix<double, 3, 3> flipped;
    flipped.SetIdentity();
    flipped(1, 1) = -1.0;
    // Index (2, 10, 5) sets the limit at about 9.526. At y = 11 the value is 10.522 for z = 5,
    // which is cut, and 9.476 for z = 17, which is kept. A normal fixed in physical space would
    // instead cut index y = 0 and keep y = 11.
    const auto keep = defacer().createTemplateKeepMask(maskWith({{2, 10, 5}}, 1.0f, &flipped), 0.0f);
    EXPECT_EQ(keep->GetPixel(Index{{2, 0, 5}}), 1.0f);
    EXPECT_EQ(keep->GetPixel(Index{{2, 10, 5}}), 1.0f);
    EXPECT_EQ(keep->GetPixel(Index{{2, 11, 5}}), 0.0f);
    EXPECT_EQ(keep->GetPixel(Index{{2, 11, 17}}), 1.0f) << "the plane leans towards inferior";
}

TEST(ImageDefacer, BrainVoxelsAreThoseAboveOneHalf)
{
    // With no brain voxel there is no farthest point to place the plane, so the call throws
    // whatever the margin. The value 0.5 is exact in float, so the next check shows that one half
    // itself is not brain.
    EXPECT_EQ(messageOf([] { defacer().createTemplateKeepMask(maskWith({}), 10.0f); }), "Brain mask is empty");
    EXPECT_EQ(messageOf([] {
                  defacer().createTemplateKeepMask(maskWith({{1, 2, 3}}, 0.5f), 10.0f);
              }),
              "Brain mask is empty");
    // Just above one half counts, and so does NaN.
    for (const float value : {0.5001f, std::numeric_limits<float>::quiet_NaN()}) {
        // NaN makes every ordered comparison false, so a plain "greater than one half" test would
        // drop it and report an empty mask. Margin 0 then shows that this voxel alone places the
        // cut, as its neighbour along y goes.
        const auto keep = defacer().createTemplateKeepMask(maskWith({{1, 2, 3}}, value), 0.0f);
        EXPECT_EQ(keep->GetPixel(Index{{1, 2, 3}}), 1.0f);
        EXPECT_EQ(keep->GetPixel(Index{{1, 3, 3}}), 0.0f);
    }
}

TEST(ImageDefacer, RefusesBadArgumentsBeforeAnyWork)
{
    // Image and mask share one grid and both hold a voxel, so each refusal below can only come
    // from the argument its case names.
    const auto mask = maskWith({{1, 2, 3}});
    const auto image = maskWith({{1, 2, 3}});
    struct Case {
        std::string what;
        std::function<void()> action;
        std::string message;
    };
    // The lambdas only run in the loop below and hold mask and image by reference, so both must
    // outlive this array. The threshold range is open: 0 and 1 themselves are refused.
    const Case cases[] = {
        {"no configuration", [] { ImageDefacer(nullptr); }, "ImageDefacer requires configuration"},
        {"no template mask", [] { defacer().createTemplateKeepMask(nullptr, 1.0f); },
         "Defacing requires a template brain mask"},
        {"negative margin", [&] { defacer().createTemplateKeepMask(mask, -0.1f); },
         "Defacing margin cannot be negative"},
        {"native: no image", [&] { defacer().createNativeKeepMask(nullptr, mask, 0.5f, false, true, 10.0f); },
         "Native defacing requires an input image and template keep mask"},
        {"native: no mask", [&] { defacer().createNativeKeepMask(image, nullptr, 0.5f, false, true, 10.0f); },
         "Native defacing requires an input image and template keep mask"},
        {"native: threshold 0", [&] { defacer().createNativeKeepMask(image, mask, 0.0f, false, true, 10.0f); },
         "Defacing threshold must be between 0 and 1"},
        {"native: threshold 1", [&] { defacer().createNativeKeepMask(image, mask, 1.0f, false, true, 10.0f); },
         "Defacing threshold must be between 0 and 1"},
        {"native: threshold NaN",
         [&] {
             // NaN is neither at most 0 nor at least 1, so a check that looks only for values
             // outside the range would let it through; it has to require a value inside.
             defacer().createNativeKeepMask(image, mask, std::numeric_limits<float>::quiet_NaN(), false, true, 10.0f);
         },
         "Defacing threshold must be between 0 and 1"},
        {"native: negative margin", [&] { defacer().createNativeKeepMask(image, mask, 0.5f, false, true, -0.1f); },
         "Defacing margin cannot be negative"},
        {"template mask: no image", [&] { ImageDefacer::applyTemplateMask(nullptr, mask, 0.5f); },
         "Template defacing requires an image and a template keep mask"},
        {"template mask: no keep mask", [&] { ImageDefacer::applyTemplateMask(image, nullptr, 0.5f); },
         "Template defacing requires an image and a template keep mask"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf(c.action), c.message) << c.what;
    }
}

TEST(ImageDefacer, ThreeDimensionalMaskZeroesVoxelByVoxel)
{
    auto image = maskWith({}, 0.0f, nullptr, {{4, 5, 6}});
    // A non-zero fill makes voxels zeroed by the mask distinguishable from untouched ones.
    image->FillBuffer(7.0f);
    auto mask = binaryLike(image, 1);
    mask->SetPixel(Index{{1, 2, 3}}, 0);
    mask->SetPixel(Index{{3, 4, 5}}, 0);
    // Another origin and spacing do not matter: only the sizes are compared.
    mask->SetOrigin(itk::Point<double, 3>(-40.0));
    mask->SetSpacing(3.0);
    ImageDefacer::applyMask(image, mask);
    EXPECT_EQ(image->GetPixel(Index{{1, 2, 3}}), 0.0f);
    EXPECT_EQ(image->GetPixel(Index{{3, 4, 5}}), 0.0f);
    // Of 120 voxels, 118 keep their value, so nothing beyond the two masked ones was touched.
    EXPECT_EQ(countEqual(image, 7.0f), 4u * 5u * 6u - 2u);

    // A mask one voxel larger on any axis is refused before a voxel changes.
    for (unsigned axis = 0; axis < 3; ++axis) {
        auto fresh = maskWith({}, 0.0f, nullptr, {{4, 5, 6}});
        fresh->FillBuffer(7.0f);
        itk::Size<3> larger{{4, 5, 6}};
        ++larger[axis];
        // The mask is all 0, so any voxel handled before the size check would turn 0 and lower the
        // count of 120.
        auto wrong = binaryLike(maskWith({}, 0.0f, nullptr, larger), 0);
        EXPECT_EQ(messageOf([&] { ImageDefacer::applyMask(fresh, wrong); }),
                  "Defacing image and mask grids do not match");
        EXPECT_EQ(countEqual(fresh, 7.0f), 4u * 5u * 6u) << axis;
    }
    // The typed empty pointer selects the three-dimensional applyMask, which a bare nullptr could
    // not do. This overload reports null as a grid mismatch, whereas the dynamic one has a message
    // of its own.
    EXPECT_EQ(messageOf([&] { ImageDefacer::applyMask(FloatImagePointer(), mask); }),
              "Defacing image and mask grids do not match");
    EXPECT_EQ(messageOf([&] { ImageDefacer::applyMask(image, BinaryImagePointer()); }),
              "Defacing image and mask grids do not match");
}

FloatImage4DPointer dynamicImage(const itk::Size<4>& size, long start)
{
    auto image = FloatImage4D::New();
    FloatImage4D::RegionType region;
    region.SetSize(size);
    // The start applies to the time axis too, so with start 2 the first frame has index 2, not 0.
    region.SetIndex({{start, start, start, start}});
    image->SetRegions(region);
    image->Allocate();
    image->FillBuffer(3.0f);
    return image;
}

TEST(ImageDefacer, EveryFrameGetsTheSameCut)
{
    for (const unsigned long frames : {1ul, 5ul}) {
        SCOPED_TRACE(frames);
        // Start indices differ between image and mask: positions count from each start.
        auto image = dynamicImage({{4, 5, 6, frames}}, 2);
        auto mask = binaryLike(maskWith({}, 0.0f, nullptr, {{4, 5, 6}}), 1);
        mask->SetPixel(Index{{0, 0, 0}}, 0);
        // Mask voxel (3, 1, 5) is the image voxel (5, 3, 7) once the image's start of 2 is added;
        // its neighbour (5, 3, 6) must stay.
        mask->SetPixel(Index{{3, 1, 5}}, 0);
        ImageDefacer::applyMask(image, mask);
        for (long t = 0; t < long(frames); ++t) {
            EXPECT_EQ(image->GetPixel({{2, 2, 2, 2 + t}}), 0.0f);
            EXPECT_EQ(image->GetPixel({{5, 3, 7, 2 + t}}), 0.0f);
            EXPECT_EQ(image->GetPixel({{5, 3, 6, 2 + t}}), 3.0f);
        }
        // Two voxels per frame and no more: 2 for one frame, 10 for five.
        EXPECT_EQ(countEqual(image, 0.0f), 2 * frames);
    }
    // Only the three spatial axes are varied, as the mask has no time axis to compare.
    for (unsigned axis = 0; axis < 3; ++axis) {
        itk::Size<4> size{{4, 5, 6, 3}};
        ++size[axis];
        auto image = dynamicImage(size, 0);
        auto mask = binaryLike(maskWith({}, 0.0f, nullptr, {{4, 5, 6}}), 0);
        EXPECT_EQ(messageOf([&] { ImageDefacer::applyMask(image, mask); }),
                  "Defacing dynamic image and mask grids do not match");
        EXPECT_EQ(countEqual(image, 0.0f), 0u);
    }
    auto mask = binaryLike(maskWith({}, 0.0f, nullptr, {{4, 5, 6}}), 0);
    EXPECT_EQ(messageOf([&] { ImageDefacer::applyMask(FloatImage4DPointer(), mask); }),
              "Defacing dynamic image and mask cannot be null");
    EXPECT_EQ(messageOf([&] {
                  ImageDefacer::applyMask(dynamicImage({{4, 5, 6, 1}}, 0), BinaryImagePointer());
              }),
              "Defacing dynamic image and mask cannot be null");
}

TEST(ImageDefacer, TemplateMaskKeepsVoxelsAtOneHalfOrMore)
{
    auto image = maskWith({}, 0.0f, nullptr, {{4, 5, 6}});
    image->FillBuffer(2.0f);
    auto keep = maskWith({}, 0.0f, nullptr, {{4, 5, 6}});
    keep->FillBuffer(1.0f);
    // The threshold is inclusive: 0.5 stays and 0.4999 goes.
    keep->SetPixel(Index{{1, 1, 1}}, 0.5f);
    keep->SetPixel(Index{{2, 2, 2}}, 0.4999f);
    keep->SetPixel(Index{{3, 3, 3}}, 0.0f);
    ImageDefacer::applyTemplateMask(image, keep, 0.5f);
    EXPECT_EQ(image->GetPixel(Index{{1, 1, 1}}), 2.0f);
    EXPECT_EQ(image->GetPixel(Index{{2, 2, 2}}), 0.0f);
    EXPECT_EQ(image->GetPixel(Index{{3, 3, 3}}), 0.0f);
    EXPECT_EQ(countEqual(image, 2.0f), 4u * 5u * 6u - 2u);
}

// With the identity inverse model and no rigid step, an image on the padded
// grid gets exactly the template keep mask; with the rigid step the mask has
// the rewritten header but the image's size and spacing.
TEST(ImageDefacer, NativeKeepMaskThroughTheNormalizers)
{
    NormalizationFixture files;
    files.config->models["affine_voxelmorph_inverse"] = files.config->models["affine_voxelmorph"];
    const ImageDefacer defacing(files.config);
    // The brain is a box with x from −40 to 40, y from −60 to 40 and z from −30 to 50 mm, bounds
    // excluded.
    const auto brain = NormalizationTestImages::paddedGrid([](const itk::Point<double, 3>& p) {
        return std::abs(p[0]) < 40.0 && std::abs(p[1] + 10.0) < 50.0 && std::abs(p[2] - 10.0) < 40.0 ? 1.0f : 0.0f;
    });
    const auto templateKeep = defacing.createTemplateKeepMask(brain, 10.0f);

    const auto input = Common::image::resampleToMatch(files.padded, files.pet);
    // The brain mask itself goes in, not templateKeep: the call makes the cut from it with the
    // margin given, so the 10 here must equal the one used for templateKeep.
    const auto native = defacing.createNativeKeepMask(input, brain, 0.5f, false, true, 10.0f);
    // The loop below tests only one iterator for its end, so equal regions are required first;
    // otherwise the other could run past its buffer.
    ASSERT_EQ(native->GetLargestPossibleRegion(), templateKeep->GetLargestPossibleRegion());
    EXPECT_EQ(native->GetOrigin(), input->GetOrigin());
    EXPECT_EQ(native->GetDirection(), input->GetDirection());
    itk::ImageRegionConstIterator<FloatImage> expected(templateKeep, templateKeep->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<BinaryImage> got(native, native->GetLargestPossibleRegion());
    std::size_t removed = 0;
    for (; !got.IsAtEnd(); ++got, ++expected) {
        ASSERT_EQ(float(got.Get()), expected.Get());
        removed += got.Get() == 0 ? 1 : 0;
    }
    // Rules out two masks that agree merely because neither removes anything.
    EXPECT_GT(removed, 0u);

    // This must be a copy, which auto makes of the returned reference; a reference would follow
    // any change to the image and the check below could not fail.
    const auto before = files.pet->GetOrigin();
    const auto aligned = defacing.createNativeKeepMask(files.pet, brain, 0.5f, false, false, 10.0f);
    EXPECT_EQ(files.pet->GetOrigin(), before) << "the caller's image is not changed";
    EXPECT_EQ(aligned->GetLargestPossibleRegion().GetSize(), files.pet->GetLargestPossibleRegion().GetSize());
    EXPECT_EQ(aligned->GetSpacing(), files.pet->GetSpacing());
    // The rigid step moves the origin in the mask's header only, while the voxel size and count
    // still match the caller's image.
    EXPECT_NE(aligned->GetOrigin(), files.pet->GetOrigin());
    const auto iterative = defacing.createNativeKeepMask(files.pet, brain, 0.5f, true, false, 10.0f);
    EXPECT_EQ(iterative->GetLargestPossibleRegion().GetSize(), files.pet->GetLargestPossibleRegion().GetSize());

    // Model failures pass through.
    files.breakModel("affine_voxelmorph_inverse");
    // The same object has already run this model successfully, so the expected failure also shows
    // that no earlier result or loaded model is reused here.
    EXPECT_EQ(messageOf([&] { defacing.createNativeKeepMask(input, brain, 0.5f, false, true, 10.0f); }),
              "Failed to load nonlinear registration model.");
}

}  // namespace
