#include "common/LinearResampling.h"

#include <itkContinuousIndex.h>
#include <itkImage.h>
#include <itkMultiThreaderBase.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Common::resampling {
namespace {

// std::floor for the finite values that reach it (points inside the buffer's
// margin), without the library call.
long floorOf(double value) {
    const long truncated = static_cast<long>(value);
    return value < static_cast<double>(truncated) ? truncated - 1 : truncated;
}

// The moving image as the interpolator sees it: its buffer, the index range
// it holds and the half-voxel margin inside which a point counts as inside.
struct Source {
    explicit Source(const FloatImage& image) : voxels(image.GetBufferPointer()) {
        const auto region = image.GetBufferedRegion();
        for (unsigned i = 0; i < 3; ++i) {
            start[i] = region.GetIndex(i);
            end[i] = start[i] + static_cast<long>(region.GetSize(i)) - 1;
            lowest[i] = static_cast<double>(start[i] - 0.5);
            highest[i] = static_cast<double>(end[i] + 0.5);
        }
        stride[0] = 1;
        stride[1] = static_cast<long>(region.GetSize(0));
        stride[2] = stride[1] * static_cast<long>(region.GetSize(1));
    }

    bool inside(const double* c) const {
        // Written as the negation of inside so that NaN counts as outside.
        for (unsigned j = 0; j < 3; ++j)
            if (!(c[j] >= lowest[j] && c[j] < highest[j])) return false;
        return true;
    }

    // The interpolator's rule: an axis whose fraction is not positive, or
    // whose upper neighbour lies past the buffer, takes the lower voxel only;
    // the others are blended x first, then y, then z.
    double interpolate(const double* c) const {
        long base[3];
        double distance[3];
        bool blend[3];
        for (unsigned i = 0; i < 3; ++i) {
            base[i] = floorOf(c[i]);
            if (base[i] < start[i]) base[i] = start[i];
            distance[i] = c[i] - static_cast<double>(base[i]);
            blend[i] = distance[i] > 0. && base[i] + 1 <= end[i];
        }
        const float* v = voxels + (base[0] - start[0]) * stride[0] + (base[1] - start[1]) * stride[1] +
                         (base[2] - start[2]) * stride[2];
        const long dx = blend[0] ? stride[0] : 0;
        const long dy = blend[1] ? stride[1] : 0;
        const long dz = blend[2] ? stride[2] : 0;
        const auto alongX = [&](const float* p) {
            const double lower = p[0];
            return blend[0] ? lower + (static_cast<double>(p[dx]) - lower) * distance[0] : lower;
        };
        const auto alongY = [&](const float* p) {
            const double lower = alongX(p);
            return blend[1] ? lower + (alongX(p + dy) - lower) * distance[1] : lower;
        };
        const double lower = alongY(v);
        return blend[2] ? lower + (alongY(v + dz) - lower) * distance[2] : lower;
    }

    // Whether all eight neighbours of the point are in the buffer.
    bool interior(const double* c) const {
        for (unsigned j = 0; j < 3; ++j)
            if (!(c[j] >= static_cast<double>(start[j]) && c[j] < static_cast<double>(end[j]))) return false;
        return true;
    }

    // interpolate() away from the edges, without its per-axis choices: every
    // axis is blended, x then y then z. An axis whose fraction is 0 then adds
    // (upper - lower) * 0, which leaves a finite lower value as it is (up to
    // the sign of a zero), so on finite voxels this is the interpolator's value.
    double interpolateInterior(const double* c) const {
        const long b0 = floorOf(c[0]), b1 = floorOf(c[1]), b2 = floorOf(c[2]);
        const double d0 = c[0] - static_cast<double>(b0);
        const double d1 = c[1] - static_cast<double>(b1);
        const double d2 = c[2] - static_cast<double>(b2);
        const long sy = stride[1], sz = stride[2];
        const float* p = voxels + (b0 - start[0]) + (b1 - start[1]) * sy + (b2 - start[2]) * sz;
        const double v000 = p[0], v100 = p[1], v010 = p[sy], v110 = p[sy + 1];
        const double v001 = p[sz], v101 = p[sz + 1], v011 = p[sz + sy], v111 = p[sz + sy + 1];
        const double x00 = v000 + (v100 - v000) * d0;
        const double x10 = v010 + (v110 - v010) * d0;
        const double xx0 = x00 + (x10 - x00) * d1;
        const double x01 = v001 + (v101 - v001) * d0;
        const double x11 = v011 + (v111 - v011) * d0;
        const double xx1 = x01 + (x11 - x01) * d1;
        return xx0 + (xx1 - xx0) * d2;
    }

    const float* voxels;
    long start[3], end[3], stride[3];
    double lowest[3], highest[3];
};

float castWithBounds(double value) {
    constexpr float lowestFloat = std::numeric_limits<float>::lowest();
    constexpr float highestFloat = std::numeric_limits<float>::max();
    return value <= static_cast<double>(lowestFloat)    ? lowestFloat
           : value >= static_cast<double>(highestFloat) ? highestFloat
                                                        : static_cast<float>(value);
}

// No NaN or infinite voxel: no value has the all-ones exponent. Counted
// branch-free over the bits so that the pass vectorises.
bool allFinite(const FloatImage& image) {
    const float* v = image.GetBufferPointer();
    const std::size_t count = image.GetBufferedRegion().GetNumberOfPixels();
    std::size_t nonFinite = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, v + i, sizeof bits);
        nonFinite += (bits & 0x7f800000u) == 0x7f800000u;
    }
    return nonFinite == 0;
}

} // namespace

void linearInto(const FloatImagePointer& moving, const FloatImagePointer& output) {
    if (!moving || !output) {
        throw std::invalid_argument("Resampling requires a moving and an output image");
    }
    output->Allocate();
    const auto size = output->GetLargestPossibleRegion().GetSize();
    const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]), nz = static_cast<long>(size[2]);
    if (nx == 0 || ny == 0 || nz == 0) return;
    const Source source(*moving);
    const bool finite = allFinite(*moving);
    const FloatImage& in = *moving;
    const FloatImage& out = *output;
    float* target = output->GetBufferPointer();
    // The position of each voxel along its scan line, as a fraction of the line.
    std::vector<double> alphas(static_cast<std::size_t>(nx));
    for (long x = 0; x < nx; ++x) alphas[static_cast<std::size_t>(x)] = x / static_cast<double>(nx);

    auto threader = itk::MultiThreaderBase::New();
    threader->ParallelizeArray(
        0, static_cast<itk::SizeValueType>(nz),
        [&](itk::SizeValueType zIndex) {
            const long z = static_cast<long>(zIndex);
            for (long y = 0; y < ny; ++y) {
                // The scan line's two ends in the moving image's index space;
                // the voxels between are placed by linear interpolation.
                FloatImage::PointType point;
                itk::ContinuousIndex<double, 3> first, last;
                out.TransformIndexToPhysicalPoint({{0, y, z}}, point);
                in.TransformPhysicalPointToContinuousIndex(point, first);
                out.TransformIndexToPhysicalPoint({{nx, y, z}}, point);
                in.TransformPhysicalPointToContinuousIndex(point, last);
                const double step[3] = {last[0] - first[0], last[1] - first[1], last[2] - first[2]};
                float* row = target + (z * ny + y) * nx;
                const auto at = [&](long x, double* c) {
                    const double alpha = alphas[static_cast<std::size_t>(x)];
                    for (unsigned i = 0; i < 3; ++i) c[i] = first[i] + alpha * step[i];
                };
                const auto general = [&](long x) {
                    double c[3];
                    at(x, c);
                    row[x] = source.inside(c) ? castWithBounds(source.interpolate(c)) : 0.0f;
                };
                // Positions move monotonically along the line (rounding
                // included), so the voxels with all eight neighbours in the
                // buffer form one run; on finite voxels that run needs no
                // edge checks, and its values need no bounds.
                long begin = nx, end = nx;
                if (finite) {
                    double c[3];
                    begin = 0;
                    while (begin < nx && (at(begin, c), !source.interior(c))) ++begin;
                    end = begin;
                    for (long x = nx; x > begin; --x) {
                        at(x - 1, c);
                        if (source.interior(c)) {
                            end = x;
                            break;
                        }
                    }
                }
                for (long x = 0; x < begin; ++x) general(x);
                for (long x = begin; x < end; ++x) {
                    double c[3];
                    at(x, c);
                    row[x] = static_cast<float>(source.interpolateInterior(c));
                }
                for (long x = end; x < nx; ++x) general(x);
            }
        },
        nullptr);
}

} // namespace Common::resampling
