#pragma once

#include "common/ImageTypes.h"
#include "metrics/adad/DecoupledResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ort {
struct Env;
struct Session;
}  // namespace Ort

// Runs one decoupling model, or an ensemble of them, on a PET image on the
// 160 x 160 x 96 grid of the ADNI PET Core template. Every model is fed the
// input "PET" (float32, [1, 1, 160, 160, 96], x slowest, z fastest) and asked
// for the outputs "stripped_AD_images_cal", "stripped_component_cal",
// "AD_prob_map_cal" (2457600 values each), "AD_prob" and "ADAD_scores_cal"
// (one value each). An ensemble returns the element-wise mean of its models'
// outputs, summed in float in the order of the paths.
//
// A model file the runtime refuses writes "Error loading mode: " and the
// runtime's message to standard error and throws std::runtime_error "Filed to
// load model"; the sessions already made are released. Runtime errors while
// predicting arrive as Ort::Exception.
class Decoupler {
public:
    explicit Decoupler(const std::string& modelPath);
    // One session per path, in order. An empty list throws
    // std::invalid_argument: such a decoupler could compute nothing.
    explicit Decoupler(const std::vector<std::string>& modelPaths);
    ~Decoupler();

    Decoupler(const Decoupler&) = delete;
    Decoupler& operator=(const Decoupler&) = delete;

    // The ensemble mean of every model's outputs on the image, the maps on
    // the image's grid. The image is not changed. An image that is not
    // 160 x 160 x 96 is refused before any model runs (std::invalid_argument
    // giving the size found); so is a model output that holds fewer values
    // than the contract (std::runtime_error naming the output and both
    // counts). Longer outputs give their first values.
    DecoupledResult predict(Common::FloatImageConstPointer image) const;

    // One run of one session on the voxel buffer: the five outputs by name,
    // each cut to its contract length.
    std::unordered_map<std::string, std::vector<float>> _predict_one(Ort::Session* session,
                                                                     std::vector<float>& buffer) const;

private:
    std::vector<int64_t> inputShape{1, 1, 160, 160, 96};
    std::vector<int64_t> volumeSize{160, 160, 96};
    int64_t voxelCount = 2457600;
    std::unique_ptr<Ort::Env> env;
    std::vector<std::unique_ptr<Ort::Session>> sessions;
};
