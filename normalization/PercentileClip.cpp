#include "normalization/PercentileClip.h"

#include <itkIntensityWindowingImageFilter.h>
#include <itkMath.h>
#include <itkMultiThreaderBase.h>
#include <itkNumericTraits.h>
#include <itkRescaleIntensityImageFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <stdexcept>
#include <vector>

namespace PercentileClip {
namespace {

// Unsigned keys in the order of the floats: the order a sort by value gives,
// with -0 just below +0 (equal values, so either may stand at a position).
std::uint32_t key(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

float valueOf(std::uint32_t k) {
    const std::uint32_t bits = (k & 0x80000000u) ? (k & 0x7fffffffu) : ~k;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint64_t position(double p, std::size_t count) {
    // Truncation takes the lower neighbour, as the percentile lookup does; a
    // fraction above 1 cannot reach past the last value.
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(p * static_cast<double>(count - 1)), count - 1);
}

// The bin of `histogram` that holds position `wanted` of the counted values,
// and how many values lie in the bins below it.
std::pair<std::uint32_t, std::uint64_t> binAt(const std::vector<std::uint32_t>& histogram, std::uint64_t wanted) {
    std::uint64_t below = 0;
    std::uint32_t bin = 0;
    while (below + histogram[bin] <= wanted) {
        below += histogram[bin++];
    }
    return {bin, below};
}

// Runs work(chunk, first, last) over [0, count) cut into consecutive chunks,
// one per ITK thread (one chunk on one core), on ITK's thread pool. The
// callers merge per-chunk counts, minima and maxima in chunk order, which
// gives what one pass in order gives.
std::size_t chunksFor(std::size_t count) {
    constexpr std::size_t kSmallest = std::size_t{1} << 16;
    const std::size_t threads = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
    return std::max<std::size_t>(1, std::min(threads, count / kSmallest));
}

template <typename Work>
void inChunks(std::size_t count, Work work) {
    const std::size_t chunks = chunksFor(count);
    if (chunks == 1) {
        work(0, 0, count);
        return;
    }
    auto threader = itk::MultiThreaderBase::New();
    threader->ParallelizeArray(
        0, chunks,
        [&](itk::SizeValueType chunk) { work(chunk, count * chunk / chunks, count * (chunk + 1) / chunks); },
        nullptr);
}

} // namespace

Window percentiles(const float* values, std::size_t count, double lower, double upper) {
    if (count == 0) {
        return {0.0, 0.0};
    }
    // Two counting passes find each wanted key exactly: the first by its
    // upper 16 bits, the second by its lower 16 bits among the values that
    // share those upper bits. No list is copied or reordered.
    constexpr std::size_t kBins = std::size_t{1} << 16;
    const std::size_t chunks = chunksFor(count);
    std::vector<std::vector<std::uint32_t>> upperCounts(chunks, std::vector<std::uint32_t>(kBins, 0));
    inChunks(count, [&](std::size_t chunk, std::size_t first, std::size_t last) {
        std::uint32_t* histogram = upperCounts[chunk].data();
        for (std::size_t i = first; i < last; ++i) {
            ++histogram[key(values[i]) >> 16];
        }
    });
    std::vector<std::uint32_t>& upperBits = upperCounts[0];
    for (std::size_t chunk = 1; chunk < chunks; ++chunk) {
        for (std::size_t b = 0; b < kBins; ++b) upperBits[b] += upperCounts[chunk][b];
    }
    const std::uint64_t wanted[2] = {position(lower, count), position(upper, count)};
    std::uint32_t high[2];
    std::uint64_t rank[2];
    for (std::size_t w = 0; w < 2; ++w) {
        const auto [bin, below] = binAt(upperBits, wanted[w]);
        high[w] = bin;
        rank[w] = wanted[w] - below;
    }
    // Per chunk, the lower 16 bits of the keys in the two wanted buckets.
    std::vector<std::vector<std::uint32_t>> lowerCounts(2 * chunks, std::vector<std::uint32_t>(kBins, 0));
    inChunks(count, [&](std::size_t chunk, std::size_t first, std::size_t last) {
        std::uint32_t* histograms[2] = {lowerCounts[2 * chunk].data(), lowerCounts[2 * chunk + 1].data()};
        for (std::size_t i = first; i < last; ++i) {
            const std::uint32_t k = key(values[i]);
            for (std::size_t w = 0; w < 2; ++w) {
                if ((k >> 16) == high[w]) {
                    ++histograms[w][k & 0xffffu];
                }
            }
        }
    });
    std::vector<std::uint32_t>* lowerBits[2] = {&lowerCounts[0], &lowerCounts[1]};
    for (std::size_t chunk = 1; chunk < chunks; ++chunk) {
        for (std::size_t w = 0; w < 2; ++w) {
            for (std::size_t b = 0; b < kBins; ++b) (*lowerBits[w])[b] += lowerCounts[2 * chunk + w][b];
        }
    }
    double found[2];
    for (std::size_t w = 0; w < 2; ++w) {
        const std::uint32_t low = binAt(*lowerBits[w], rank[w]).first;
        found[w] = static_cast<double>(valueOf((high[w] << 16) | low));
    }
    return {found[0], found[1]};
}

Window usableWindow(const float* values, std::size_t count, double lower, double upper) {
    const Window window = percentiles(values, count, lower, upper);
    // A window of zero width (or with NaN ends) would make the windowing
    // divide 0 by 0 and hand NaN voxels to the model.
    if (!std::isfinite(window.lo) || !std::isfinite(window.hi)) {
        throw std::runtime_error("Intensity percentiles are not finite: the image holds NaN or infinite voxels");
    }
    if (!(window.hi > window.lo)) {
        throw std::runtime_error("Intensity percentile window has zero width: the image is nearly constant");
    }
    return window;
}

void windowAndRescale(const float* in, float* out, std::size_t count, const Window& window) {
    using Real = itk::NumericTraits<float>::RealType;
    const auto lo = static_cast<float>(window.lo);
    const auto hi = static_cast<float>(window.hi);

    // The windowing filter's transform with output range = window: a clamp.
    itk::Functor::IntensityWindowingTransform<float, float> clamp;
    const Real windowScale = (static_cast<Real>(hi) - static_cast<Real>(lo)) / (static_cast<Real>(hi) - static_cast<Real>(lo));
    clamp.SetWindowMinimum(lo);
    clamp.SetWindowMaximum(hi);
    clamp.SetOutputMinimum(lo);
    clamp.SetOutputMaximum(hi);
    clamp.SetFactor(windowScale);
    clamp.SetOffset(static_cast<Real>(lo) - static_cast<Real>(lo) * windowScale);

    // The minimum and maximum as the rescaling filter's calculator finds them
    // (chunk by chunk, merged in order with its comparisons).
    const std::size_t chunks = chunksFor(count);
    std::vector<float> minima(chunks, itk::NumericTraits<float>::max());
    std::vector<float> maxima(chunks, itk::NumericTraits<float>::NonpositiveMin());
    inChunks(count, [&](std::size_t chunk, std::size_t first, std::size_t last) {
        float minimum = minima[chunk];
        float maximum = maxima[chunk];
        for (std::size_t i = first; i < last; ++i) {
            const float v = clamp(in[i]);
            out[i] = v;
            if (v > maximum) maximum = v;
            if (v < minimum) minimum = v;
        }
        minima[chunk] = minimum;
        maxima[chunk] = maximum;
    });
    float minimum = itk::NumericTraits<float>::max();
    float maximum = itk::NumericTraits<float>::NonpositiveMin();
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        if (maxima[chunk] > maximum) maximum = maxima[chunk];
        if (minima[chunk] < minimum) minimum = minima[chunk];
    }

    // The rescaling filter's factor and offset for the output range [0, 1].
    const Real outMin = 0.0;
    const Real outMax = 1.0;
    Real scale = 0.0;
    if (itk::Math::NotAlmostEquals(minimum, maximum)) {
        scale = (outMax - outMin) / (static_cast<Real>(maximum) - static_cast<Real>(minimum));
    } else if (itk::Math::NotAlmostEquals(maximum, 0.0f)) {
        scale = (outMax - outMin) / static_cast<Real>(maximum);
    }
    itk::Functor::IntensityLinearTransform<float, float> rescale;
    rescale.SetMinimum(0.0f);
    rescale.SetMaximum(1.0f);
    rescale.SetFactor(scale);
    rescale.SetOffset(outMin - static_cast<Real>(minimum) * scale);
    inChunks(count, [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            out[i] = rescale(out[i]);
        }
    });
}

} // namespace PercentileClip
