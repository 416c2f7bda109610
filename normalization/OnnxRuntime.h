#pragma once

// What the registration engines and the decoupling models share on top of
// ONNX Runtime's own C++ API (onnxruntime_cxx_api.h): one environment for the
// process, the model's input and output names, and float32 tensors over the
// caller's buffers. Sessions, session options, `Run` and Ort::Exception (which
// carries the runtime's own message) are used directly from the C++ API.
//
// Example:
//   Ort::SessionOptions options;
//   options.SetIntraOpNumThreads(1);
//   options.SetLogId("RigidRegistration");
//   Ort::Session session(OnnxRuntime::environment(), "models/registration/rigid.onnx", options);
//   const Ort::MemoryInfo memory = OnnxRuntime::cpuMemory();
//   std::vector<float> image(64 * 64 * 64);
//   Ort::Value input = OnnxRuntime::wrapFloats(memory, "image", image.data(), image.size(), {1, 1, 64, 64, 64});
//   const char* inputName = "image";
//   const char* outputName = "ac";
//   auto outputs = session.Run(Ort::RunOptions{nullptr}, &inputName, &input, 1, &outputName, 1);
//   std::vector<float> ac = OnnxRuntime::copyFloats(outputs[0], "ac");

#include <onnxruntime_cxx_api.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace OnnxRuntime {

// The process's one ONNX Runtime environment (warnings and worse are logged),
// created on first use. Sessions name themselves with SessionOptions::SetLogId.
Ort::Env& environment();

// Description of plain CPU memory for tensors over the caller's buffers:
// device memory (OrtDeviceAllocator) by default, arena memory when asked.
Ort::MemoryInfo cpuMemory(bool arena = false);

// Names of the model's inputs and outputs in the model's index order.
std::vector<std::string> inputNames(const Ort::Session& session);
std::vector<std::string> outputNames(const Ort::Session& session);

// A float32 tensor over `count` values at `data`: wrapped, not copied, so the
// buffer must outlive the tensor (the runtime only reads input tensors).
// Throws std::invalid_argument when the shape does not hold `count` values.
Ort::Value wrapFloats(const Ort::MemoryInfo& memory, const std::string& name, const float* data, std::size_t count,
                      const std::vector<int64_t>& shape);

// The values of a float32 output tensor, copied; std::invalid_argument for any
// other element type.
std::vector<float> copyFloats(const Ort::Value& value, const std::string& name);

}  // namespace OnnxRuntime
