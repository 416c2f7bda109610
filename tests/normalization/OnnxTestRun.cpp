/*
 * Wraps session creation, tensor description and a single run so that tests can work with plain
 * vectors and names. A run wraps the caller's buffers as tensors, executes the session, then
 * copies the results into a map that no longer depends on runtime memory.
 */
#include "normalization/OnnxTestRun.h"

namespace OnnxTestRun {
namespace {

TensorInfo describe(const std::string& name, const Ort::TypeInfo& type)
{
    TensorInfo info;
    info.name = name;
    // Sequences, maps and other non-tensor values keep an empty shape and isFloat false.
    if (type.GetONNXType() != ONNX_TYPE_TENSOR)
        return info;
    const auto tensor = type.GetTensorTypeAndShapeInfo();
    info.shape = tensor.GetShape();
    info.isFloat = tensor.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    return info;
}

}  // namespace

std::vector<TensorInfo> inputs(const Ort::Session& session)
{
    const auto names = OnnxRuntime::inputNames(session);
    std::vector<TensorInfo> result;
    // The runtime describes inputs by position, so this relies on the names being in that same
    // model order.
    for (std::size_t i = 0; i < names.size(); ++i)
        result.push_back(describe(names[i], session.GetInputTypeInfo(i)));
    return result;
}

std::vector<TensorInfo> outputs(const Ort::Session& session)
{
    const auto names = OnnxRuntime::outputNames(session);
    std::vector<TensorInfo> result;
    for (std::size_t i = 0; i < names.size(); ++i)
        result.push_back(describe(names[i], session.GetOutputTypeInfo(i)));
    return result;
}

std::unique_ptr<Ort::Session> open(const std::string& modelPath, const Ort::SessionOptions& options)
{
    // The constructor loads the model, so a bad path throws Ort::Exception here and not at the
    // first run.
    return std::make_unique<Ort::Session>(OnnxRuntime::environment(), modelPath.c_str(), options);
}

std::unordered_map<std::string, Output> run(Ort::Session& session, const std::vector<Input>& inputs,
                                            const std::vector<std::string>& outputNames, bool arena)
{
    const Ort::MemoryInfo memory = OnnxRuntime::cpuMemory(arena);
    std::vector<Ort::Value> values;
    std::vector<const char*> inNames;
    // Must iterate by reference: the name pointers collected here point into the caller's strings,
    // and a copy would leave them dangling before the run.
    for (const auto& in : inputs) {
        values.push_back(OnnxRuntime::wrapFloats(memory, in.name, in.data, in.count, in.shape));
        inNames.push_back(in.name.c_str());
    }
    std::vector<const char*> outNames;
    for (const auto& name : outputNames)
        outNames.push_back(name.c_str());
    auto results = session.Run(Ort::RunOptions{nullptr}, inNames.data(), values.data(), values.size(), outNames.data(),
                               outNames.size());
    std::unordered_map<std::string, Output> byName;
    // Results come back in the order the names were requested, which lets the index pair them. A
    // name requested twice ends up as one map entry.
    for (std::size_t i = 0; i < outputNames.size(); ++i) {
        Output out;
        // Throws std::invalid_argument if the output is not a float tensor.
        out.values = OnnxRuntime::copyFloats(results[i], outputNames[i]);
        out.shape = results[i].GetTensorTypeAndShapeInfo().GetShape();
        byName[outputNames[i]] = std::move(out);
    }
    return byName;
}

}  // namespace OnnxTestRun
