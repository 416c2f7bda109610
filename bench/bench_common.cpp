// The image functions every command runs on every image: loading a
// 256x256x128 float PET-sized image (NIfTI-1 plain and gzip, NIfTI-2 gzip),
// saving it, resampling it onto the 96x128x96 template grid, the mean inside a
// mask, the model-buffer conversions and the FDG scaling.

#include "common/ImageOps.h"
#include "common/NiftiIO.h"

#include <benchmark/benchmark.h>
#include <itkImage.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Common::FloatImage;
using Common::FloatImagePointer;

// Times the shared image functions on one synthetic volume. The first benchmark that calls files()
// writes the volume to a temporary folder in three forms, before its timed loop starts, and the
// folder is removed at exit. The benchmarks that need an image read it from there, and prepare
// masks, grids and buffers outside the loop. makeImage allocates voxels without setting them, so a
// caller must fill them or use only the geometry.
FloatImagePointer makeImage(itk::Size<3> size, double spacing, double originValue)
{
    auto image = FloatImage::New();
    FloatImage::RegionType region;
    region.SetSize(size);
    image->SetRegions(region);
    image->SetSpacing(spacing);
    FloatImage::PointType origin;
    origin.Fill(originValue);
    image->SetOrigin(origin);
    image->Allocate();
    return image;
}

// A smooth head-like blob with noise: compresses like a real PET image.
FloatImagePointer petLikeImage()
{
    auto image = makeImage({{256, 256, 128}}, 1.0, -128.0);
    // The fixed seed gives the same noise on each run, so compressed sizes and times stay
    // comparable.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0F, 0.05F);
    // The pointer walks the buffer in ITK's order, x fastest, so the nesting of the loops must
    // stay z, y, x.
    float* v = image->GetBufferPointer();
    for (int z = 0; z < 128; ++z)
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                // Distances are scaled by the half axes of an ellipsoid, so r2 is 1 at its
                // surface. Before noise the value is 1.5 at the centre, 1.375 at x = 173 on the x
                // axis (dx 0.5, r2 0.25) and close to 1 at the rim.
                const float dx = (x - 128) / 90.0F, dy = (y - 128) / 110.0F, dz = (z - 64) / 60.0F;
                const float r2 = dx * dx + dy * dy + dz * dz;
                *v++ = r2 < 1.0F ? 1.0F + 0.5F * (1.0F - r2) + noise(random) : 0.0F;
            }
    return image;
}

// Keeps the inner part of the blob: without noise, 1.2 is passed where r2 is below 0.6. Noise
// makes the mask's border ragged.
FloatImagePointer maskFor(const FloatImagePointer& image)
{
    // Only the size comes from the argument. Spacing and origin repeat petLikeImage's, so the mask
    // fits images of that geometry.
    auto mask = makeImage(image->GetLargestPossibleRegion().GetSize(), 1.0, -128.0);
    const float* v = image->GetBufferPointer();
    float* m = mask->GetBufferPointer();
    const std::size_t count = image->GetLargestPossibleRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < count; ++i)
        m[i] = v[i] > 1.2F ? 1.0F : 0.0F;
    return mask;
}

// The NIfTI-2 form of a NIfTI-1 file of float voxels: same geometry fields.
std::string nifti2From(const std::string& nifti1)
{
    // 348 header bytes and the 4 extension bytes. The stream is then at the first voxel, as long
    // as the file has no header extensions.
    std::ifstream in(nifti1, std::ios::binary);
    std::vector<char> h1(352);
    in.read(h1.data(), 352);
    // `value` only carries the type to read; its content is overwritten.
    auto get = [&h1](std::size_t offset, auto value) {
        std::memcpy(&value, &h1[offset], sizeof value);
        return value;
    };
    // Starts as zeros, so any field not copied below stays zero, as do the four extension bytes at
    // the end.
    std::string h2(544, '\0');
    // Writes as many bytes as the argument's type has, so the casts below set the field widths.
    auto put = [&h2](std::size_t offset, auto value) { std::memcpy(&h2[offset], &value, sizeof value); };
    put(0, std::int32_t{540});
    // The length is given because the magic contains a zero byte, where a string copy would stop.
    std::memcpy(&h2[4], "n+2\0\r\n\032\n", 8);
    put(12, get(70, std::int16_t{}));
    put(14, get(72, std::int16_t{}));
    // Dimensions widen from 2 to 8 bytes: the one at index 3 moves from offset 46 to 40.
    for (int i = 0; i < 8; ++i)
        put(16 + 8 * i, static_cast<std::int64_t>(get(40 + 2 * i, std::int16_t{})));
    for (int i = 0; i < 8; ++i)
        put(104 + 8 * i, static_cast<double>(get(76 + 4 * i, float{})));
    // Voxel data begins after the 540-byte header and 4 extension bytes, which is exactly where
    // the return statement appends it.
    put(168, std::int64_t{544});
    put(176, static_cast<double>(get(112, float{})));
    put(184, static_cast<double>(get(116, float{})));
    put(344, static_cast<std::int32_t>(get(252, std::int16_t{})));
    put(348, static_cast<std::int32_t>(get(254, std::int16_t{})));
    // The three quaternion values and three offsets; the loop after it copies the twelve values of
    // the affine's rows.
    for (int i = 0; i < 6; ++i)
        put(352 + 8 * i, static_cast<double>(get(256 + 4 * i, float{})));
    for (int i = 0; i < 12; ++i)
        put(400 + 8 * i, static_cast<double>(get(280 + 4 * i, float{})));
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return h2 + data;
}

struct Files {
    Files()
    {
        // mkdtemp replaces the X characters in place, so it needs this writable string. The unique
        // name keeps simultaneous runs apart.
        std::string pattern = (fs::temp_directory_path() / "ridizove_bench_XXXXXX").string();
        directory = mkdtemp(pattern.data());
        const auto image = petLikeImage();
        Common::nifti::saveImage(image, plain());
        Common::nifti::saveImage(image, packed());
        // Reads the plain file back, so it has to come after that file's save.
        const std::string bytes = nifti2From(plain());
        gzFile out = gzopen(nifti2().c_str(), "wb6");
        // gzwrite takes an unsigned length; the 33,554,976 bytes here fit.
        gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
        // Flushes the rest of the compressed data, without which the file would be incomplete for
        // the loads.
        gzclose(out);
    }
    ~Files() { fs::remove_all(directory); }
    std::string plain() const { return (directory / "pet.nii").string(); }
    std::string packed() const { return (directory / "pet.nii.gz").string(); }
    std::string nifti2() const { return (directory / "pet_nifti2.nii.gz").string(); }
    fs::path directory;
};

const Files& files()
{
    // Built on first use, so a filtered run that needs no file never writes one.
    static const Files instance;
    return instance;
}

void loadFile(benchmark::State& state, const std::string& path)
{
    // The loaded image is released at the end of each pass, so freeing it is part of the time.
    for (auto _ : state)
        benchmark::DoNotOptimize(Common::nifti::loadImage(path).GetPointer());
    // Counts uncompressed voxel bytes, 33,554,432 per load, so plain and gzip throughput compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256 * 256 * 128 * 4);
}

void BM_LoadNifti1Plain(benchmark::State& state)
{
    loadFile(state, files().plain());
}
void BM_LoadNifti1Gzip(benchmark::State& state)
{
    loadFile(state, files().packed());
}
void BM_LoadNifti2Gzip(benchmark::State& state)
{
    loadFile(state, files().nifti2());
}

void BM_SaveGzip(benchmark::State& state)
{
    const auto image = Common::nifti::loadImage(files().plain());
    const std::string path = (files().directory / "saved.nii.gz").string();
    for (auto _ : state)
        Common::nifti::saveImage(image, path);
}

void BM_ResampleOntoTemplateGrid(benchmark::State& state)
{
    const auto image = Common::nifti::loadImage(files().plain());
    // At 1.5 spacing from -80, every second grid position on an axis falls halfway between voxels
    // (index 48, 49.5, 51), so interpolation is really exercised.
    const auto grid = makeImage({{96, 128, 96}}, 1.5, -80.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(Common::image::resampleToMatch(grid, image).GetPointer());
}

void BM_MeanInMask(benchmark::State& state)
{
    const auto image = Common::nifti::loadImage(files().plain());
    const auto mask = maskFor(image);
    for (auto _ : state)
        benchmark::DoNotOptimize(Common::image::calculateMeanInMask(image, mask));
}

void BM_ExtractImageData(benchmark::State& state)
{
    const auto image = Common::nifti::loadImage(files().plain());
    // Kept across iterations, so storage it has gained can be reused.
    std::vector<float> buffer;
    for (auto _ : state) {
        Common::image::extractImageData(image, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_CreateImageFromVector(benchmark::State& state)
{
    // The length must equal the product of the dimensions passed below.
    std::vector<float> buffer(256 * 256 * 128, 1.0F);
    for (auto _ : state)
        benchmark::DoNotOptimize(Common::image::createImageFromVector(buffer, {{256, 256, 128}}).GetPointer());
}

void BM_FdgIterativeGlobalMean(benchmark::State& state)
{
    const auto original = Common::nifti::loadImage(files().plain());
    const auto work = makeImage({{256, 256, 128}}, 1.0, 0.0);
    const std::size_t bytes = 256 * 256 * 128 * sizeof(float);
    for (auto _ : state) {
        state.PauseTiming();
        // The scaling changes the image in place. Without this restore, each later iteration would
        // start from an already scaled image; pausing the timer keeps the copy out of the figure.
        std::memcpy(work->GetBufferPointer(), original->GetBufferPointer(), bytes);
        state.ResumeTiming();
        Common::image::normalizeFdgIterativeGlobalMean(work);
    }
}
}  // namespace

// Without UseRealTime the main thread's CPU time sets the iteration count, and work on other
// threads shows only in the wall time.
BENCHMARK(BM_LoadNifti1Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNifti1Gzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNifti2Gzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveGzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleOntoTemplateGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeanInMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractImageData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateImageFromVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FdgIterativeGlobalMean)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
