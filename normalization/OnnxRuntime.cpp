/*
 * Helpers over the ONNX Runtime C++ API for moving float data into and out of a model. A caller
 * builds a session on the shared environment, wraps its input buffers without copying, runs the
 * session itself and then copies the outputs into vectors it owns. A shape that does not fit its
 * buffer, or an output of another element type, ends in std::invalid_argument before the data is
 * used.
 */
#include "normalization/OnnxRuntime.h"

#include <stdexcept>

namespace OnnxRuntime {
namespace {

// Multiplies the dimensions: {1, 2, 3} gives 6, an empty shape gives 1 (a scalar) and a zero
// dimension gives 0. Negative values are refused first, since the cast would turn them into huge
// unsigned numbers.
std::size_t elementCount(const std::vector<int64_t>& shape)
{
    std::size_t n = 1;
    for (int64_t d : shape) {
        if (d < 0)
            throw std::invalid_argument("ONNX tensor shape has a negative dimension");
        n *= static_cast<std::size_t>(d);
    }
    return n;
}

// The getter returns an owning pointer to memory from allocator. That temporary is freed at the
// end of the statement, after emplace_back has copied the text.
template <typename NameGetter>
std::vector<std::string> names(std::size_t count, NameGetter name)
{
    Ort::AllocatorWithDefaultOptions allocator;
    std::vector<std::string> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        result.emplace_back(name(i, allocator).get());
    return result;
}

}  // namespace

Ort::Env& environment()
{
    // Never destroyed: sessions held by objects with static lifetime may still
    // be released after this function's statics would be.
    static Ort::Env* const env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "RIDIzove");
    return *env;
}

Ort::MemoryInfo cpuMemory(bool arena)
{
    return Ort::MemoryInfo::CreateCpu(arena ? OrtArenaAllocator : OrtDeviceAllocator, OrtMemTypeDefault);
}

std::vector<std::string> inputNames(const Ort::Session& session)
{
    return names(session.GetInputCount(), [&](std::size_t i, Ort::AllocatorWithDefaultOptions& allocator) {
        return session.GetInputNameAllocated(i, allocator);
    });
}

std::vector<std::string> outputNames(const Ort::Session& session)
{
    return names(session.GetOutputCount(), [&](std::size_t i, Ort::AllocatorWithDefaultOptions& allocator) {
        return session.GetOutputNameAllocated(i, allocator);
    });
}

Ort::Value wrapFloats(const Ort::MemoryInfo& memory, const std::string& name, const float* data, std::size_t count,
                      const std::vector<int64_t>& shape)
{
    if (elementCount(shape) != count) {
        throw std::invalid_argument("ONNX tensor '" + name + "' holds " + std::to_string(count) +
                                    " values, which does not match its shape");
    }
    // The C++ API has no read-only tensor; the runtime does not write inputs.
    return Ort::Value::CreateTensor<float>(memory, const_cast<float*>(data), count, shape.data(), shape.size());
}

std::vector<float> copyFloats(const Ort::Value& value, const std::string& name)
{
    const Ort::TensorTypeAndShapeInfo info = value.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        throw std::invalid_argument("ONNX output '" + name + "' is not float32");
    }
    const float* data = value.GetTensorData<float>();
    return std::vector<float>(data, data + info.GetElementCount());
}

}  // namespace OnnxRuntime
