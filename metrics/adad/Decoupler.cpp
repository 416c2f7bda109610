/*
 * Runs an image through one or more ONNX models and averages their outputs. The constructor opens
 * one session per model file on a shared runtime environment; predict checks the image size,
 * copies the voxels into one buffer, lets _predict_one run each session on it, and turns the means
 * into maps and numbers. The table of outputs drives both the request and the checks of what comes
 * back, and predict looks the results up by the same names.
 */
#include "metrics/adad/Decoupler.h"

#include "common/ImageOps.h"

#include <itkImage.h>
#include <onnxruntime_cxx_api.h>

#include <array>
#include <cstddef>
#include <iostream>
#include <stdexcept>

namespace {

constexpr const char* kInputName = "PET";

// One row of the output contract; isMap decides how many values _predict_one demands and keeps.
struct ModelOutput {
    const char* name;
    bool isMap;  // voxel map (voxelCount values) or one number
};

// The outputs asked of every model, in the order they are requested.
constexpr std::array<ModelOutput, 5> kOutputs{{{"stripped_AD_images_cal", true},
                                               {"stripped_component_cal", true},
                                               {"AD_prob_map_cal", true},
                                               {"AD_prob", false},
                                               {"ADAD_scores_cal", false}}};

std::string sizeText(const Common::ImageSize& size)
{
    return std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" + std::to_string(size[2]);
}

// Origin, spacing and direction are copied because a bare value vector carries no geometry;
// without them the map would not overlay the image in space. The values must be in the voxel order
// that extractImageData produces.
Common::FloatImagePointer mapOnGridOf(const std::vector<float>& values, const Common::FloatImage& image)
{
    Common::FloatImagePointer map =
        Common::image::createImageFromVector(values, image.GetLargestPossibleRegion().GetSize());
    map->SetOrigin(image.GetOrigin());
    map->SetSpacing(image.GetSpacing());
    map->SetDirection(image.GetDirection());
    return map;
}

}  // namespace

Decoupler::Decoupler(const std::string& modelPath) : Decoupler(std::vector<std::string>{modelPath}) {}

Decoupler::Decoupler(const std::vector<std::string>& modelPaths)
{
    if (modelPaths.empty()) {
        throw std::invalid_argument("Decoupler needs at least one model file");
    }
    // The environment has to exist before the first session and outlive the last.
    env = std::make_unique<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, "Decouple");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    for (const std::string& path : modelPaths) {
        try {
            sessions.push_back(std::make_unique<Ort::Session>(*env, path.c_str(), options));
        } catch (const Ort::Exception& error) {
            std::cerr << "Error loading mode: " << error.what() << std::endl;
            // The destructor does not run when the constructor throws. The members are then
            // destroyed in reverse order of declaration, so the sessions still go before the
            // environment.
            throw std::runtime_error("Filed to load model");
        }
    }
}

Decoupler::~Decoupler()
{
    // Sessions are released before the environment they were created on.
    for (std::unique_ptr<Ort::Session>& session : sessions) {
        session.reset();
    }
    env.reset();
}

std::unordered_map<std::string, std::vector<float>> Decoupler::_predict_one(Ort::Session* session,
                                                                            std::vector<float>& buffer) const
{
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The tensor wraps the buffer without copying it, so the buffer must stay alive and unchanged
    // until Run returns. It is passed as non-const because CreateTensor takes a mutable pointer.
    const Ort::Value input =
        Ort::Value::CreateTensor<float>(memory, buffer.data(), buffer.size(), inputShape.data(), inputShape.size());
    std::array<const char*, kOutputs.size()> outputNames{};
    for (std::size_t i = 0; i < kOutputs.size(); ++i) {
        outputNames[i] = kOutputs[i].name;
    }
    // Results come back in the order of the requested names, so outputs[i] belongs to kOutputs[i].
    const std::vector<Ort::Value> outputs =
        session->Run(Ort::RunOptions{nullptr}, &kInputName, &input, 1, outputNames.data(), outputNames.size());

    std::unordered_map<std::string, std::vector<float>> values;
    for (std::size_t i = 0; i < kOutputs.size(); ++i) {
        const std::size_t wanted = kOutputs[i].isMap ? static_cast<std::size_t>(voxelCount) : 1;
        const Ort::TensorTypeAndShapeInfo info = outputs[i].GetTensorTypeAndShapeInfo();
        // Must come before the data is read: GetTensorData gives a typed pointer and converts
        // nothing.
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
            throw std::runtime_error(std::string("Decoupling model output ") + kOutputs[i].name + " is not float32");
        }
        const std::size_t count = info.GetElementCount();
        if (count < wanted) {
            throw std::runtime_error(std::string("Decoupling model output ") + kOutputs[i].name + " holds " +
                                     std::to_string(count) + " values, expected " + std::to_string(wanted));
        }
        const float* data = outputs[i].GetTensorData<float>();
        // Copies the values out, since the tensors are released on return. Cutting to the wanted
        // length gives every model's vectors equal sizes, which the summing in predict relies on.
        values.emplace(kOutputs[i].name, std::vector<float>(data, data + wanted));
    }
    return values;
}

DecoupledResult Decoupler::predict(Common::FloatImageConstPointer image) const
{
    const Common::ImageSize size = image->GetLargestPossibleRegion().GetSize();
    // Compares each axis, not the voxel total: a 96x160x160 image also has 2457600 voxels but
    // would reach the models with its axes mixed up.
    for (std::size_t axis = 0; axis < volumeSize.size(); ++axis) {
        if (static_cast<int64_t>(size[axis]) != volumeSize[axis]) {
            throw std::invalid_argument("Decoupling models need a 160x160x96 image on the ADNI PET Core grid, found " +
                                        sizeText(size));
        }
    }
    std::vector<float> buffer;
    Common::image::extractImageData(image, buffer);

    std::unordered_map<std::string, std::vector<float>> sums;
    for (const std::unique_ptr<Ort::Session>& session : sessions) {
        for (auto& [name, values] : _predict_one(session.get(), buffer)) {
            std::vector<float>& sum = sums[name];
            // Each output has at least one value, so an empty sum means the name is new and this
            // is the first model.
            if (sum.empty()) {
                sum.assign(values.size(), 0.0f);
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                sum[i] += values[i];
            }
        }
    }
    // Never zero, because the constructor refuses an empty list. Scores of 1, 2 and 6 from three
    // models average to 9 / 3 = 3.
    const float count = static_cast<float>(sessions.size());
    for (auto& entry : sums) {
        for (float& value : entry.second) {
            value /= count;
        }
    }

    DecoupledResult result;
    // These names must match kOutputs; at() throws on a name that was not requested.
    result.strippedImage = mapOnGridOf(sums.at("stripped_AD_images_cal"), *image);
    result.strippedComponent = mapOnGridOf(sums.at("stripped_component_cal"), *image);
    result.adProbMap = mapOnGridOf(sums.at("AD_prob_map_cal"), *image);
    result.adProb = sums.at("AD_prob").front();
    result.score = sums.at("ADAD_scores_cal").front();
    return result;
}
