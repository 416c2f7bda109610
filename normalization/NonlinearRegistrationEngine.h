#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ort {
struct Session;
struct SessionOptions;
}  // namespace Ort

// Runs the affine VoxelMorph model: checks the voxel buffers it is given,
// binds them to the model's inputs by name and returns the one output asked
// for. Knows nothing of images or grids beyond the model's tensor sizes.
class NonlinearRegistrationEngine {
public:
    // Voxels of one channel of the padded template grid (96 x 128 x 96).
    static constexpr std::size_t kChannelVoxels = 96u * 128u * 96u;

    // Loads the model; throws std::runtime_error when it cannot be loaded.
    explicit NonlinearRegistrationEngine(const std::string& modelPath);
    ~NonlinearRegistrationEngine();

    NonlinearRegistrationEngine(const NonlinearRegistrationEngine&) = delete;
    NonlinearRegistrationEngine& operator=(const NonlinearRegistrationEngine&) = delete;

    // The settings the model runs with: as stored (no graph optimisation), on
    // the calling thread, without arena or memory-pattern caches.
    static Ort::SessionOptions sessionOptions();

    // True when the model takes "template_image" and yields "inverse_warped".
    bool supportsInverseWarp() const;

    // Forward warp ("warped") when `channels` is null, else the inverse warp
    // of the `channelCount` concatenated template channels ("inverse_warped").
    // The result holds exactly the requested output, unchecked in length.
    std::unordered_map<std::string, std::vector<float>> predict(const std::vector<float>& raw,
                                                                const std::vector<float>& input,
                                                                const std::vector<float>& templ,
                                                                const std::vector<float>* channels,
                                                                std::uint64_t channelCount);

private:
    // The model's session in the process's ONNX Runtime environment.
    std::unique_ptr<Ort::Session> session;
    bool hasTemplateImageInput = false;
    bool hasInverseWarpedOutput = false;
};
