// Cost of the inverse VoxelMorph warp as the engine runs it (one thread,
// graph optimisation off) with the kit's stand-in model, by the number of
// template channels sent in one run (brain parcellation sends eleven).
// The model comes from the data kit beside the executable.

#include "common/PathUtils.h"
#include "normalization/NonlinearRegistrationEngine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kVoxels = NonlinearRegistrationEngine::kChannelVoxels;

std::string kitModel(const std::string& name)
{
    return Common::path::executableDirectory() + "/models/registration/" + name;
}

// A bright box in a dark field, so the stand-in's moments are well defined.
std::vector<float> boxImage(int shift)
{
    std::vector<float> v(kVoxels, 0.f);
    for (int x = 20 + shift; x < 70 + shift; ++x)
        for (int y = 30; y < 100; ++y)
            for (int z = 20; z < 70; ++z)
                v[(static_cast<std::size_t>(x) * 128 + y) * 96 + z] = 1.f;
    return v;
}

// Inverse warp of N template channels in one run (the parcellator sends 11).
void BM_StandInVoxelMorphInverse(benchmark::State& state)
{
    const auto count = static_cast<std::uint64_t>(state.range(0));
    NonlinearRegistrationEngine engine(kitModel("affine_voxelmorph.onnx"));
    const std::vector<float> input = boxImage(4), templ = boxImage(0);
    std::vector<float> channels;
    channels.reserve(count * kVoxels);
    for (std::uint64_t i = 0; i < count; ++i)
        channels.insert(channels.end(), templ.begin(), templ.end());
    for (auto _ : state) {
        auto out = engine.predict(input, input, templ, &channels, count);
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

BENCHMARK(BM_StandInVoxelMorphInverse)->Arg(1)->Arg(11)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
