/*
 * Feeds flat float buffers to an ONNX model by input name and copies back one output, either
 * "warped" or "inverse_warped". The constructor loads the session once and caches whether the
 * model has the optional template input and the inverse output; predict uses those two flags to
 * refuse an inverse request or to add a fourth input. Buffer sizes are checked before any tensor
 * is made. The tensors only borrow the caller's vectors, which must stay alive and unchanged until
 * predict returns.
 */
#include "normalization/NonlinearRegistrationEngine.h"

#include "normalization/OnnxRuntime.h"

#include <algorithm>

#include <iostream>
#include <stdexcept>

namespace {

// The second entry is the channel count. The product 1 x 1 x 96 x 128 x 96 is 1,179,648, equal to
// kChannelVoxels, so a buffer that passes requireTensorSize also passes the shape check in
// wrapFloats.
const std::vector<int64_t> kChannelShape{1, 1, 96, 128, 96};

void requireTensorSize(const std::vector<float>& values, const char* name)
{
    if (values.size() != NonlinearRegistrationEngine::kChannelVoxels) {
        throw std::invalid_argument(std::string("Nonlinear registration input '") + name + "' must contain exactly " +
                                    std::to_string(NonlinearRegistrationEngine::kChannelVoxels) + " voxels");
    }
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

Ort::SessionOptions NonlinearRegistrationEngine::sessionOptions()
{
    Ort::SessionOptions options;
    options.SetLogId("NonlinearRegistration");
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    options.SetExecutionMode(ORT_SEQUENTIAL);
    options.SetGraphOptimizationLevel(ORT_DISABLE_ALL);
    options.DisableMemPattern();
    options.DisableCpuMemArena();
    return options;
}

NonlinearRegistrationEngine::NonlinearRegistrationEngine(const std::string& modelPath)
{
    try {
        session = std::make_unique<Ort::Session>(OnnxRuntime::environment(), modelPath.c_str(), sessionOptions());
        hasTemplateImageInput = contains(OnnxRuntime::inputNames(*session), "template_image");
        hasInverseWarpedOutput = contains(OnnxRuntime::outputNames(*session), "inverse_warped");
    } catch (const std::exception& e) {
        // The cause is printed here because the exception thrown below carries only a fixed
        // message.
        std::cerr << "Error loading nonlinear registration model: " << e.what() << std::endl;
        throw std::runtime_error("Failed to load nonlinear registration model.");
    }
}

// Defined here, where Ort::Session is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
NonlinearRegistrationEngine::~NonlinearRegistrationEngine() = default;

bool NonlinearRegistrationEngine::supportsInverseWarp() const
{
    return hasTemplateImageInput && hasInverseWarpedOutput;
}

std::unordered_map<std::string, std::vector<float>> NonlinearRegistrationEngine::predict(
    const std::vector<float>& raw, const std::vector<float>& input, const std::vector<float>& templ,
    const std::vector<float>* channels, std::uint64_t channelCount)
{
    requireTensorSize(raw, "input_raw");
    requireTensorSize(input, "input");
    requireTensorSize(templ, "template");

    if (channels != nullptr) {
        // The quotient alone would let a partial channel through: for two channels, 2,359,297
        // values still divide to 2, and only the remainder of 1 rejects them. The zero test is
        // needed because an empty vector with a count of 0 passes both other tests.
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

    const Ort::MemoryInfo memory = OnnxRuntime::cpuMemory();
    // Run pairs names and tensors by index, so both lists must grow in the same order.
    std::vector<const char*> names{"input", "template", "input_raw"};
    std::vector<Ort::Value> tensors;
    tensors.push_back(OnnxRuntime::wrapFloats(memory, "input", input.data(), input.size(), kChannelShape));
    tensors.push_back(OnnxRuntime::wrapFloats(memory, "template", templ.data(), templ.size(), kChannelShape));
    tensors.push_back(OnnxRuntime::wrapFloats(memory, "input_raw", raw.data(), raw.size(), kChannelShape));
    // A model that declares the template channels always receives them; a
    // forward warp passes the template itself as the one channel.
    if (hasTemplateImageInput) {
        const std::vector<float>& data = channels != nullptr ? *channels : templ;
        const int64_t count = channels != nullptr ? static_cast<int64_t>(channelCount) : 1;
        names.push_back("template_image");
        tensors.push_back(
            OnnxRuntime::wrapFloats(memory, "template_image", data.data(), data.size(), {1, count, 96, 128, 96}));
    }

    const std::string outputName = channels != nullptr ? "inverse_warped" : "warped";
    // Holds only a pointer into outputName, which therefore has to outlive the Run call.
    const char* const outputNames[] = {outputName.c_str()};
    auto outputs = session->Run(Ort::RunOptions{nullptr}, names.data(), tensors.data(), tensors.size(), outputNames, 1);

    std::unordered_map<std::string, std::vector<float>> result;
    // The values are copied out before outputs goes out of scope and frees its tensor.
    result.emplace(outputName, OnnxRuntime::copyFloats(outputs.at(0), outputName));
    return result;
}
