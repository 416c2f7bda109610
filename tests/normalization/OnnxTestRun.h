#pragma once

// Test-side shorthand over ONNX Runtime's C++ API: the declared names and
// shapes of a model's tensors, and one run over named float32 buffers with the
// requested outputs returned by name.

#include "normalization/OnnxRuntime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace OnnxTestRun {

struct TensorInfo {
    std::string name;
    std::vector<int64_t> shape;  // dynamic dimensions are -1
    bool isFloat = false;
};

struct Input {
    std::string name;
    const float* data = nullptr;
    std::size_t count = 0;
    std::vector<int64_t> shape;
};

struct Output {
    std::vector<float> values;
    std::vector<int64_t> shape;
};

std::vector<TensorInfo> inputs(const Ort::Session& session);
std::vector<TensorInfo> outputs(const Ort::Session& session);

// A session with ONNX Runtime's default settings.
std::unique_ptr<Ort::Session> open(const std::string& modelPath,
                                   const Ort::SessionOptions& options = Ort::SessionOptions());

std::unordered_map<std::string, Output> run(Ort::Session& session, const std::vector<Input>& inputs,
                                            const std::vector<std::string>& outputNames, bool arena = false);

}  // namespace OnnxTestRun
