/*
 * Paints synthetic 4-D images by evaluating a formula for a head at points of each voxel, so that
 * the motion between frames is known exactly and no interpolation blurs it. `make` inverts each
 * frame's motion once, carries every sample point back to the unmoved head and adds noise from one
 * fixed seed. The point helpers use the same transform builder, so expected values derived from
 * them agree with the painted frames. Edits to a frame work directly on the buffer of a finished
 * series.
 */
#include "MotionSeries.h"

#include <itkEuler3DTransform.h>
#include <itkImage.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <cmath>

namespace MotionSeries {
namespace {

using Transform = itk::Euler3DTransform<double>;

// Maps p to R(p - centre) + centre + translation: the shift is added after the turn and is not
// itself rotated.
Transform::Pointer transformOf(const Motion& motion)
{
    auto transform = Transform::New();
    Transform::InputPointType centre;
    Transform::OutputVectorType translation;
    for (unsigned int i = 0; i < 3; ++i) {
        centre[i] = motion.centre[i];
        translation[i] = motion.translation[i];
    }
    transform->SetCenter(centre);
    transform->SetRotation(motion.angles[0], motion.angles[1], motion.angles[2]);
    transform->SetTranslation(translation);
    return transform;
}

// A head-like activity: an ellipsoid with a soft edge, a hot off-centre
// region, a cold one and a small hot spot, so that no rotation maps it onto
// itself.
double activity(const Transform::InputPointType& p, const std::array<double, 6>& uptake)
{
    // A Gaussian: 1 at its centre and exp(-1), about 0.37, one radius away along an axis.
    const auto blob = [&](double cx, double cy, double cz, double rx, double ry, double rz) {
        const double dx = (p[0] - cx) / rx;
        const double dy = (p[1] - cy) / ry;
        const double dz = (p[2] - cz) / rz;
        return std::exp(-(dx * dx + dy * dy + dz * dz));
    };
    const double dx = p[0] / 42.0;
    const double dy = (p[1] - 3.0) / 50.0;
    const double dz = (p[2] + 2.0) / 36.0;
    // r is 1 on the ellipsoid's surface, where the logistic gives 0.5: at (42, 3, -2) the head
    // adds 50 of its 100 units. The factor 25 keeps the edge narrow, from about 0.92 at r = 0.9 to
    // 0.08 at r = 1.1.
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double head = 1.0 / (1.0 + std::exp((r - 1.0) * 25.0));
    return uptake[0] * 100.0 * head + uptake[1] * 120.0 * blob(14.0, 18.0, 8.0, 12.0, 9.0, 7.0) -
           uptake[2] * 50.0 * blob(-12.0, -15.0, -6.0, 10.0, 8.0, 9.0) +
           uptake[3] * 90.0 * blob(-20.0, 25.0, 15.0, 4.0, 5.0, 4.0) +
           uptake[4] * 80.0 * blob(25.0, -30.0, -10.0, 5.0, 4.0, 6.0) +
           uptake[5] * 70.0 * blob(-5.0, 40.0, -20.0, 6.0, 4.0, 4.0);
}

}  // namespace

Grid centredGrid(const std::array<unsigned long, 3>& size, double spacing)
{
    Grid grid;
    grid.size = size;
    // The diagonal of the direction matrix (entries 0, 4 and 8) is enough here, as the default
    // axes are flipped but not turned. With 16 voxels of 2 mm, x runs from 15 down to -15 mm and z
    // from -15 up to 15 mm.
    for (unsigned int i = 0; i < 3; ++i) {
        grid.spacing[i] = spacing;
        // The first voxel lies half the field of view from the centre, against
        // the axis's stored direction.
        grid.origin[i] = -grid.direction[i * 4] * spacing * static_cast<double>(size[i] - 1) / 2.0;
    }
    return grid;
}

void editFrame(Common::FloatImage4D* series, unsigned int t, const std::function<float(std::size_t, float)>& edit)
{
    const auto size = series->GetLargestPossibleRegion().GetSize();
    const std::size_t perFrame = size[0] * size[1] * size[2];
    // Time is the slowest axis, so a frame is one unbroken run of voxels: with 16 x 16 x 16
    // voxels, frame 3 starts at 12288. t must be below the number of frames.
    float* frame = series->GetBufferPointer() + static_cast<std::size_t>(t) * perFrame;
    for (std::size_t i = 0; i < perFrame; ++i) {
        frame[i] = edit(i, frame[i]);
    }
}

std::array<double, 3> apply(const Motion& motion, const std::array<double, 3>& p)
{
    Transform::InputPointType point;
    for (unsigned int i = 0; i < 3; ++i) {
        point[i] = p[i];
    }
    const auto moved = transformOf(motion)->TransformPoint(point);
    return {moved[0], moved[1], moved[2]};
}

std::array<double, 3> translationAbout(const Motion& motion, const std::array<double, 3>& centre)
{
    // The result depends on `centre` once there is a turn: a quarter turn about z through the
    // origin takes (10, 0, 0) to (0, 10, 0), giving (-10, 10, 0), while about the origin it gives
    // zero.
    const auto moved = apply(motion, centre);
    return {moved[0] - centre[0], moved[1] - centre[1], moved[2] - centre[2]};
}

Common::FloatImage4DPointer make(const std::vector<Motion>& motions, const Grid& grid)
{
    using Image = itk::Image<float, 4>;
    auto image = Image::New();
    Image::SizeType size;
    Image::SpacingType spacing;
    Image::PointType origin;
    Image::DirectionType direction;
    direction.SetIdentity();
    for (unsigned int i = 0; i < 3; ++i) {
        size[i] = grid.size[i];
        spacing[i] = grid.spacing[i];
        origin[i] = grid.origin[i];
        for (unsigned int j = 0; j < 3; ++j) {
            direction[i][j] = grid.direction[i * 3 + j];
        }
    }
    size[3] = motions.size();
    spacing[3] = grid.frameSeconds;
    origin[3] = 0.0;
    image->SetRegions(Image::RegionType(size));
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    image->SetDirection(direction);
    image->Allocate();

    std::vector<Transform::Pointer> inverses;
    for (const auto& motion : motions) {
        auto inverse = Transform::New();
        transformOf(motion)->GetInverse(inverse);
        inverses.push_back(inverse);
    }
    // The generator's state must not be zero, or the shifts and XORs below would keep it there. It
    // runs on across frames, so an unmoved frame still gets noise of its own.
    std::uint32_t noise = 2463534242u;
    for (itk::ImageRegionIteratorWithIndex<Image> it(image, image->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
        const auto index = it.GetIndex();
        const auto t = static_cast<std::size_t>(index[3]);
        Image::PointType q;
        image->TransformIndexToPhysicalPoint(index, q);
        // Must be at least 1. The digits of k in base n pick the point: for n = 2, k = 5 gives
        // offsets (0.25, -0.25, 0.25).
        const unsigned int n = grid.pointsPerAxis;
        double sum = 0.0;
        for (unsigned int k = 0; k < n * n * n; ++k) {
            // The point's offset from the voxel's centre, in voxels.
            const double offset[3] = {(k % n + 0.5) / n - 0.5, ((k / n) % n + 0.5) / n - 0.5,
                                      (k / (n * n) + 0.5) / n - 0.5};
            Transform::InputPointType point;
            for (unsigned int i = 0; i < 3; ++i) {
                point[i] = q[i];
                for (unsigned int j = 0; j < 3; ++j) {
                    point[i] += grid.direction[i * 3 + j] * grid.spacing[j] * offset[j];
                }
            }
            sum += activity(inverses[t]->TransformPoint(point), motions[t].uptake);
        }
        // Advanced for blank frames too, so blanking one leaves the noise of later frames
        // unchanged. The jitter lies between -1 and 0.998 and is added after averaging, so its
        // size does not depend on n.
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double jitter = (static_cast<double>(noise % 1000) / 1000.0 - 0.5) * 2.0;
        it.Set(motions[t].blank ? 0.0f : static_cast<float>(sum / (n * n * n) + jitter));
    }
    return image;
}

}  // namespace MotionSeries
