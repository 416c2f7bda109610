#include "normalization/NonlinearRegistrationEngine.h"

#include "normalization/OnnxSession.h"

#include <iostream>
#include <stdexcept>

namespace {

const std::vector<int64_t> kChannelShape{1, 1, 96, 128, 96};

void requireTensorSize(const std::vector<float>& values, const char* name) {
    if (values.size() != NonlinearRegistrationEngine::kChannelVoxels) {
        throw std::invalid_argument(std::string("Nonlinear registration input '") + name +
                                    "' must contain exactly " +
                                    std::to_string(NonlinearRegistrationEngine::kChannelVoxels) + " voxels");
    }
}

}  // namespace

NonlinearRegistrationEngine::NonlinearRegistrationEngine(const std::string& modelPath) {
    // The model runs as stored, on the calling thread, without arena or
    // memory-pattern caches.
    OnnxSession::Settings settings;
    settings.logLevel = OnnxSession::LogLevel::Warning;
    settings.logId = "NonlinearRegistration";
    settings.intraOpThreads = 1;
    settings.interOpThreads = 1;
    settings.sequentialExecution = true;
    settings.disableGraphOptimization = true;
    settings.disableMemPattern = true;
    settings.disableCpuArena = true;
    session = std::make_unique<OnnxSession>(settings);

    try {
        session->load(modelPath);
    } catch (const std::exception& e) {
        std::cerr << "Error loading nonlinear registration model: " << e.what() << std::endl;
        throw std::runtime_error("Failed to load nonlinear registration model.");
    }
    hasTemplateImageInput = session->hasInput("template_image");
    hasInverseWarpedOutput = session->hasOutput("inverse_warped");
}

NonlinearRegistrationEngine::~NonlinearRegistrationEngine() = default;

bool NonlinearRegistrationEngine::supportsInverseWarp() const {
    return hasTemplateImageInput && hasInverseWarpedOutput;
}

std::unordered_map<std::string, std::vector<float>> NonlinearRegistrationEngine::predict(
    const std::vector<float>& raw, const std::vector<float>& input, const std::vector<float>& templ,
    const std::vector<float>* channels, std::uint64_t channelCount) {
    requireTensorSize(raw, "input_raw");
    requireTensorSize(input, "input");
    requireTensorSize(templ, "template");

    if (channels != nullptr) {
        if (channelCount == 0 || channels->size() / kChannelVoxels != channelCount ||
            channels->size() % kChannelVoxels != 0) {
            throw std::invalid_argument("Nonlinear registration input 'template_image' must contain " +
                                        std::to_string(channelCount) + " channel(s) of " +
                                        std::to_string(kChannelVoxels) + " voxels");
        }
        if (!supportsInverseWarp()) {
            throw std::runtime_error("The configured affine VoxelMorph model does not support inverse warping");
        }
    }

    std::vector<OnnxSession::Input> tensors{
        {"input", input.data(), input.size(), kChannelShape},
        {"template", templ.data(), templ.size(), kChannelShape},
        {"input_raw", raw.data(), raw.size(), kChannelShape},
    };
    // A model that declares the template channels always receives them; a
    // forward warp passes the template itself as the one channel.
    if (hasTemplateImageInput) {
        const std::vector<float>& data = channels != nullptr ? *channels : templ;
        const int64_t count = channels != nullptr ? static_cast<int64_t>(channelCount) : 1;
        tensors.push_back({"template_image", data.data(), data.size(), {1, count, 96, 128, 96}});
    }

    const std::string outputName = channels != nullptr ? "inverse_warped" : "warped";
    auto outputs = session->run(tensors, {outputName});

    std::unordered_map<std::string, std::vector<float>> result;
    result.emplace(outputName, std::move(outputs.at(outputName).values));
    return result;
}
