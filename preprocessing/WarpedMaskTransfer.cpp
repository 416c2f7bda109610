/*
 * Moves voxel values from one image grid to another in two stages. nearestSourceOffsets does the
 * geometry once and yields a source buffer offset for each target voxel; transferNearest and
 * thresholdTransferred then look values up through that map, as floats or as a counted 0/1 mask. A
 * map fits another source image only if that image has the grid the map was built from, which
 * sameGrid can tell, since the lookups use the offsets without comparing grids.
 */
#include "preprocessing/WarpedMaskTransfer.h"

#include <itkImage.h>

#include <cmath>
#include <stdexcept>

namespace Pipeline::Preprocessing {

using Common::BinaryImage;

namespace {

using Region = FloatImage::RegionType;

// Index-to-point matrix D * diag(S) of an image.
itk::Matrix<double, 3, 3> indexToPoint(const FloatImage* image)
{
    itk::Matrix<double, 3, 3> m = image->GetDirection();
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned col = 0; col < 3; ++col) {
            m(row, col) *= image->GetSpacing()[col];
        }
    }
    return m;
}

// Buffer offsets are computed from the full region's sizes, so a partly buffered image would make
// them point at the wrong voxel.
void requireWholeBuffer(const FloatImage* image)
{
    if (image->GetBufferedRegion() != image->GetLargestPossibleRegion()) {
        throw std::invalid_argument("Nearest-neighbour transfer needs images held whole in memory");
    }
}

}  // namespace

std::vector<std::int64_t> nearestSourceOffsets(const FloatImage* target, const FloatImage* source)
{
    if (!target || !source) {
        throw std::invalid_argument("Nearest-neighbour transfer requires a target and a source image");
    }
    requireWholeBuffer(target);
    requireWholeBuffer(source);

    // c = M * I + b, composed once in double: M = (D_s S_s)^-1 D_t S_t and
    // b = (D_s S_s)^-1 (O_t + D_t S_t start_t - O_s).
    const itk::Matrix<double, 3, 3> toSourceIndex(indexToPoint(source).GetInverse());
    const itk::Matrix<double, 3, 3> m = toSourceIndex * indexToPoint(target);
    const Region& targetRegion = target->GetLargestPossibleRegion();
    const Region& sourceRegion = source->GetLargestPossibleRegion();
    // ITK's origin is the point of index 0, not of the region's first voxel, so the target's start
    // index stays out of this offset and enters through tx0, ty0 and tz0 in the loops.
    itk::Vector<double, 3> offset = target->GetOrigin() - source->GetOrigin();
    const itk::Vector<double, 3> b = toSourceIndex * offset;

    double lower[3];
    double upper[3];
    std::int64_t start[3];
    std::int64_t size[3];
    for (unsigned d = 0; d < 3; ++d) {
        start[d] = sourceRegion.GetIndex()[d];
        size[d] = static_cast<std::int64_t>(sourceRegion.GetSize()[d]);
        // Voxel centres sit on whole indices, so the grid reaches half a voxel past them: start 0
        // and size 4 accept c from -0.5 to 3.5.
        lower[d] = static_cast<double>(start[d]) - 0.5;
        upper[d] = static_cast<double>(start[d] + size[d]) - 0.5;
    }
    const std::int64_t strideY = size[0];
    const std::int64_t strideZ = size[0] * size[1];

    const auto nx = static_cast<std::int64_t>(targetRegion.GetSize()[0]);
    const auto ny = static_cast<std::int64_t>(targetRegion.GetSize()[1]);
    const auto nz = static_cast<std::int64_t>(targetRegion.GetSize()[2]);
    const auto tx0 = targetRegion.GetIndex()[0];
    const auto ty0 = targetRegion.GetIndex()[1];
    const auto tz0 = targetRegion.GetIndex()[2];

    std::vector<std::int64_t> map(static_cast<std::size_t>(nx * ny * nz), -1);
    std::size_t at = 0;
    for (std::int64_t k = 0; k < nz; ++k) {
        const double z = static_cast<double>(tz0 + k);
        for (std::int64_t j = 0; j < ny; ++j) {
            const double y = static_cast<double>(ty0 + j);
            double row[3];
            for (unsigned d = 0; d < 3; ++d) {
                row[d] = b[d] + m(d, 1) * y + m(d, 2) * z;
            }
            for (std::int64_t i = 0; i < nx; ++i, ++at) {
                const double x = static_cast<double>(tx0 + i);
                std::int64_t index[3];
                bool inside = true;
                for (unsigned d = 0; d < 3 && inside; ++d) {
                    const double c = row[d] + m(d, 0) * x;
                    // Written so that a NaN coordinate fails the test.
                    inside = c >= lower[d] && c <= upper[d];
                    if (inside) {
                        index[d] = static_cast<std::int64_t>(std::floor(c + 0.5)) - start[d];
                        // Catches the exact upper edge: with start 0 and size 4, c = 3.5 passes
                        // the range test but gives index 4. At c = -0.5 the index is 0 and the
                        // voxel counts as inside.
                        inside = index[d] >= 0 && index[d] < size[d];
                    }
                }
                if (inside) {
                    // With a 4 x 5 x 6 source the strides are 4 and 20, so index (1, 2, 3) maps to
                    // 1 + 8 + 60 = 69.
                    map[at] = index[0] + strideY * index[1] + strideZ * index[2];
                }
            }
        }
    }
    return map;
}

bool sameGrid(const FloatImage* a, const FloatImage* b)
{
    // A null pointer gives false, and the geometry is compared exactly, so a tiny rounding
    // difference in origin or direction counts as another grid.
    return a && b && a->GetLargestPossibleRegion() == b->GetLargestPossibleRegion() &&
           a->GetOrigin() == b->GetOrigin() && a->GetSpacing() == b->GetSpacing() &&
           a->GetDirection() == b->GetDirection();
}

std::vector<float> transferNearest(const std::vector<std::int64_t>& map, const FloatImage* source)
{
    requireWholeBuffer(source);
    const float* values = source->GetBufferPointer();
    std::vector<float> out(map.size(), 0.0f);
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (map[i] >= 0) {
            out[i] = values[map[i]];
        }
    }
    return out;
}

BinaryImagePointer thresholdTransferred(const std::vector<std::int64_t>& map, const FloatImage* source, float threshold,
                                        const FloatImage* geometry, std::size_t& count)
{
    requireWholeBuffer(source);
    if (geometry->GetLargestPossibleRegion().GetNumberOfPixels() != map.size()) {
        throw std::invalid_argument("Nearest-neighbour transfer map does not match the mask's grid");
    }
    auto mask = BinaryImage::New();
    mask->SetRegions(geometry->GetLargestPossibleRegion());
    mask->SetOrigin(geometry->GetOrigin());
    mask->SetSpacing(geometry->GetSpacing());
    mask->SetDirection(geometry->GetDirection());
    mask->Allocate();

    const float* values = source->GetBufferPointer();
    // The value a voxel outside the source grid takes before the threshold.
    const unsigned char outside = 0.0f >= threshold ? 1 : 0;
    unsigned char* out = mask->GetBufferPointer();
    count = 0;
    for (std::size_t i = 0; i < map.size(); ++i) {
        // At threshold 0.5 a value of 0.5 gives 1 and an unmapped voxel 0; at a threshold of 0 or
        // below, unmapped voxels become 1 and are counted too.
        const unsigned char inside = map[i] >= 0 ? (values[map[i]] >= threshold ? 1 : 0) : outside;
        out[i] = inside;
        count += inside;
    }
    return mask;
}

}  // namespace Pipeline::Preprocessing
