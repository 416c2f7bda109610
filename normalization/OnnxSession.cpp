/*
 * Runs float32 models through ONNX Runtime's C API, with failed statuses turned into
 * OnnxSession::Error by check. The constructor makes the environment and the session options, load
 * uses them to create the session and record the model's inputs and outputs, and only then do run
 * and runInto accept work. Both wrap the caller's input buffers in place. They differ in the
 * outputs: run lets the runtime allocate them and copies the values out, while runInto has the
 * results written straight into the caller's buffers.
 */
#include "normalization/OnnxSession.h"

#include <onnxruntime_c_api.h>

#include <memory>

namespace {

// The table is looked up once, but the null test runs on every call, so a runtime that lacks the
// header's API version gives an Error each time instead of a null dereference.
const OrtApi& api() {
    static const OrtApi* const table = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    if (table == nullptr) {
        throw OnnxSession::Error(ORT_FAIL, "ONNX Runtime does not provide API version " +
                                               std::to_string(ORT_API_VERSION));
    }
    return *table;
}

// Turns a failed status into OnnxSession::Error, releasing the status.
void check(OrtStatus* status) {
    if (status == nullptr) return;
    const OrtApi& ort = api();
    const int code = static_cast<int>(ort.GetErrorCode(status));
    // The text belongs to the status, so it is copied into a string before the status is released.
    std::string message = ort.GetErrorMessage(status);
    ort.ReleaseStatus(status);
    throw OnnxSession::Error(code, message);
}

// These deleters let unique_ptr free the C handles when an exception leaves a function early;
// unique_ptr does not call them for null.
struct ValueRelease {
    void operator()(OrtValue* v) const { api().ReleaseValue(v); }
};
struct MemoryInfoRelease {
    void operator()(OrtMemoryInfo* m) const { api().ReleaseMemoryInfo(m); }
};
struct TypeInfoRelease {
    void operator()(OrtTypeInfo* t) const { api().ReleaseTypeInfo(t); }
};
struct ShapeInfoRelease {
    void operator()(OrtTensorTypeAndShapeInfo* s) const { api().ReleaseTensorTypeAndShapeInfo(s); }
};
using ValuePtr = std::unique_ptr<OrtValue, ValueRelease>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, MemoryInfoRelease>;
using TypeInfoPtr = std::unique_ptr<OrtTypeInfo, TypeInfoRelease>;
using ShapeInfoPtr = std::unique_ptr<OrtTensorTypeAndShapeInfo, ShapeInfoRelease>;

OrtLoggingLevel toOrtLevel(OnnxSession::LogLevel level) {
    switch (level) {
        case OnnxSession::LogLevel::Verbose: return ORT_LOGGING_LEVEL_VERBOSE;
        case OnnxSession::LogLevel::Info: return ORT_LOGGING_LEVEL_INFO;
        case OnnxSession::LogLevel::Warning: return ORT_LOGGING_LEVEL_WARNING;
        case OnnxSession::LogLevel::Error: return ORT_LOGGING_LEVEL_ERROR;
        case OnnxSession::LogLevel::Fatal: return ORT_LOGGING_LEVEL_FATAL;
    }
    // Reached only when level holds a value outside the named enumerators.
    return ORT_LOGGING_LEVEL_WARNING;
}

// Element type and dimensions of a tensor description.
void readShape(const OrtTensorTypeAndShapeInfo* info, std::vector<int64_t>& shape, bool& isFloat) {
    const OrtApi& ort = api();
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    check(ort.GetTensorElementType(info, &type));
    isFloat = type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    size_t rank = 0;
    check(ort.GetDimensionsCount(info, &rank));
    // A scalar has rank 0: shape ends up empty and the dimension query is skipped, as there is
    // nothing to fill. In a model's declared inputs and outputs, a dimension without a fixed size
    // is reported as -1.
    shape.assign(rank, 0);
    if (rank > 0) check(ort.GetDimensions(info, shape.data(), rank));
}

using NameGetter = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t, OrtAllocator*, char**);
using TypeGetter = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t, OrtTypeInfo**);

// The two getters are C API function pointers, so one loop serves both inputs and outputs. Entry i
// of the result describes the model's input or output number i.
std::vector<OnnxSession::TensorInfo> describe(const OrtSession* session, size_t count, NameGetter getName,
                                              TypeGetter getType) {
    const OrtApi& ort = api();
    OrtAllocator* allocator = nullptr;
    check(ort.GetAllocatorWithDefaultOptions(&allocator));
    std::vector<OnnxSession::TensorInfo> result(count);
    for (size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        check(getName(session, i, allocator, &name));
        result[i].name = name;
        // The runtime took the name's memory from this allocator, so it has to go back there, and
        // only after the copy above.
        check(ort.AllocatorFree(allocator, name));

        OrtTypeInfo* rawType = nullptr;
        check(getType(session, i, &rawType));
        TypeInfoPtr type(rawType);
        ONNXType kind = ONNX_TYPE_UNKNOWN;
        check(ort.GetOnnxTypeFromTypeInfo(type.get(), &kind));
        if (kind != ONNX_TYPE_TENSOR) continue;  // not a tensor: no shape to report
        const OrtTensorTypeAndShapeInfo* tensor = nullptr;  // owned by the type info
        check(ort.CastTypeInfoToTensorInfo(type.get(), &tensor));
        readShape(tensor, result[i].shape, result[i].isFloat);
    }
    return result;
}

// The product of the dimensions: {1, 2, 3} gives 6, an empty shape gives 1 and a zero dimension
// gives 0. A -1 taken over from a model description is refused, so callers must put in the actual
// size first.
std::size_t elementCount(const std::vector<int64_t>& shape) {
    std::size_t n = 1;
    for (int64_t d : shape) {
        if (d < 0) throw std::invalid_argument("ONNX tensor shape has a negative dimension");
        n *= static_cast<std::size_t>(d);
    }
    return n;
}

// The tensor borrows data, which must outlive it. The C API takes the buffer length in bytes, so 6
// floats are passed as 24 on platforms with a 4-byte float.
ValuePtr wrapFloats(const OrtMemoryInfo* memory, const std::string& name, float* data, std::size_t count,
                    const std::vector<int64_t>& shape) {
    if (elementCount(shape) != count) {
        throw std::invalid_argument("ONNX tensor '" + name + "' holds " + std::to_string(count) +
                                    " values, which does not match its shape");
    }
    OrtValue* value = nullptr;
    check(api().CreateTensorWithDataAsOrtValue(memory, data, count * sizeof(float), shape.data(), shape.size(),
                                               ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
    return ValuePtr(value);
}

MemoryInfoPtr cpuMemory(bool arena) {
    OrtMemoryInfo* memory = nullptr;
    check(api().CreateCpuMemoryInfo(arena ? OrtArenaAllocator : OrtDeviceAllocator, OrtMemTypeDefault, &memory));
    return MemoryInfoPtr(memory);
}

// Runs with the given input tensors; `outputs` holds one slot per name, either
// pre-bound tensors or null for the runtime to allocate.
void runSession(OrtSession* session, const std::vector<OnnxSession::Input>& inputs,
                const std::vector<ValuePtr>& inputValues, const std::vector<std::string>& outputNames,
                std::vector<OrtValue*>& outputs) {
    std::vector<const char*> inNames;
    std::vector<const OrtValue*> inValues;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inNames.push_back(inputs[i].name.c_str());
        inValues.push_back(inputValues[i].get());
    }
    std::vector<const char*> outNames;
    for (const auto& name : outputNames) outNames.push_back(name.c_str());
    // The null second argument selects default run options. On failure check throws and leaves the
    // output slots as they are, because only the caller knows whether it owns them.
    check(api().Run(session, nullptr, inNames.data(), inValues.data(), inValues.size(), outNames.data(),
                    outNames.size(), outputs.data()));
}

}  // namespace

// The destructor does not run for an object whose constructor throws, so the catch block releases
// what was already made. Creating the environment stays outside the try because its failure leaves
// nothing to release.
OnnxSession::OnnxSession(const Settings& settings) : arenaMemoryInfo_(settings.arenaMemoryInfo) {
    const OrtApi& ort = api();
    check(ort.CreateEnv(toOrtLevel(settings.logLevel), settings.logId.c_str(), &env_));
    try {
        check(ort.CreateSessionOptions(&options_));
        // A thread count of 0 or less leaves the runtime's own default in place.
        if (settings.intraOpThreads > 0) check(ort.SetIntraOpNumThreads(options_, settings.intraOpThreads));
        if (settings.interOpThreads > 0) check(ort.SetInterOpNumThreads(options_, settings.interOpThreads));
        if (settings.sequentialExecution) check(ort.SetSessionExecutionMode(options_, ORT_SEQUENTIAL));
        if (settings.disableGraphOptimization) {
            check(ort.SetSessionGraphOptimizationLevel(options_, ORT_DISABLE_ALL));
        }
        if (settings.disableMemPattern) check(ort.DisableMemPattern(options_));
        if (settings.disableCpuArena) check(ort.DisableCpuMemArena(options_));
    } catch (...) {
        if (options_ != nullptr) ort.ReleaseSessionOptions(options_);
        ort.ReleaseEnv(env_);
        throw;
    }
}

// The session goes before the environment it was created in. After a successful load options_ is
// already null and is skipped.
OnnxSession::~OnnxSession() {
    const OrtApi& ort = api();
    if (session_ != nullptr) ort.ReleaseSession(session_);
    if (options_ != nullptr) ort.ReleaseSessionOptions(options_);
    ort.ReleaseEnv(env_);
}

void OnnxSession::load(const std::string& modelPath) {
    // Only a successful load clears options_, so null here means a model is already loaded. After
    // a failed load the options are still there and load can be tried again.
    if (options_ == nullptr) throw std::logic_error("OnnxSession::load called twice");
    const OrtApi& ort = api();
    // Kept in a local until both descriptions succeed, so that after a failure session_ is still
    // null and the run methods keep refusing.
    OrtSession* session = nullptr;
    check(ort.CreateSession(env_, modelPath.c_str(), options_, &session));
    try {
        size_t inputCount = 0;
        size_t outputCount = 0;
        check(ort.SessionGetInputCount(session, &inputCount));
        check(ort.SessionGetOutputCount(session, &outputCount));
        inputs_ = describe(session, inputCount, ort.SessionGetInputName, ort.SessionGetInputTypeInfo);
        outputs_ = describe(session, outputCount, ort.SessionGetOutputName, ort.SessionGetOutputTypeInfo);
    } catch (...) {
        ort.ReleaseSession(session);
        // The input list may already be filled when describing the outputs fails.
        inputs_.clear();
        outputs_.clear();
        throw;
    }
    session_ = session;
    ort.ReleaseSessionOptions(options_);
    options_ = nullptr;
}

// Reads the list recorded by load rather than asking the runtime, so the result is empty until a
// model has been loaded.
std::vector<std::string> OnnxSession::inputNames() const {
    std::vector<std::string> names;
    for (const auto& info : inputs_) names.push_back(info.name);
    return names;
}

std::vector<std::string> OnnxSession::outputNames() const {
    std::vector<std::string> names;
    for (const auto& info : outputs_) names.push_back(info.name);
    return names;
}

// A linear search with an exact, case-sensitive match; false for every name before a model is
// loaded.
bool OnnxSession::hasInput(const std::string& name) const {
    for (const auto& info : inputs_)
        if (info.name == name) return true;
    return false;
}

bool OnnxSession::hasOutput(const std::string& name) const {
    for (const auto& info : outputs_)
        if (info.name == name) return true;
    return false;
}

namespace {

// The values keep the order of inputs, because runSession pairs the two lists by index. Each one
// points at the caller's data, which must stay alive until the run has finished.
std::vector<ValuePtr> wrapInputs(const OrtMemoryInfo* memory, const std::vector<OnnxSession::Input>& inputs) {
    std::vector<ValuePtr> values;
    values.reserve(inputs.size());
    for (const auto& in : inputs) {
        // The runtime only reads input tensors; the C API just lacks a const overload.
        values.push_back(wrapFloats(memory, in.name, const_cast<float*>(in.data), in.count, in.shape));
    }
    return values;
}

}  // namespace

std::unordered_map<std::string, OnnxSession::Output> OnnxSession::run(const std::vector<Input>& inputs,
                                                                      const std::vector<std::string>& outputNames) {
    if (session_ == nullptr) throw std::invalid_argument("ONNX session has no model loaded");
    const OrtApi& ort = api();
    MemoryInfoPtr memory = cpuMemory(arenaMemoryInfo_);
    std::vector<ValuePtr> inputValues = wrapInputs(memory.get(), inputs);

    // A null slot asks the runtime to allocate that output itself.
    std::vector<OrtValue*> raw(outputNames.size(), nullptr);
    std::vector<ValuePtr> owned;
    try {
        runSession(session_, inputs, inputValues, outputNames, raw);
    } catch (...) {
        // Tensors the runtime stored before the failure have no owner yet, so they are released by
        // hand.
        for (OrtValue* v : raw)
            if (v != nullptr) ort.ReleaseValue(v);
        throw;
    }
    // Once every slot has an owner, an exception in the reading loop below frees all the outputs.
    for (OrtValue* v : raw) owned.emplace_back(v);

    std::unordered_map<std::string, Output> result;
    for (std::size_t i = 0; i < outputNames.size(); ++i) {
        OrtTensorTypeAndShapeInfo* rawInfo = nullptr;
        check(ort.GetTensorTypeAndShape(owned[i].get(), &rawInfo));
        // Unlike the tensor info in describe, which its type info owns, this one is a separate
        // object that the caller must release.
        ShapeInfoPtr info(rawInfo);
        Output out;
        bool isFloat = false;
        readShape(info.get(), out.shape, isFloat);
        // Tested before the data is read through a float pointer below.
        if (!isFloat) throw std::invalid_argument("ONNX output '" + outputNames[i] + "' is not float32");
        size_t count = 0;
        check(ort.GetTensorShapeElementCount(info.get(), &count));
        float* data = nullptr;
        check(ort.GetTensorMutableData(owned[i].get(), reinterpret_cast<void**>(&data)));
        // data points into the tensor, which is freed when owned goes out of scope, hence the
        // copy.
        out.values.assign(data, data + count);
        result[outputNames[i]] = std::move(out);
    }
    return result;
}

// Each output needs its exact shape and a buffer of matching size before the run; wrapFloats
// rejects a mismatch, so the model is not started with a buffer whose count disagrees with its
// shape.
void OnnxSession::runInto(const std::vector<Input>& inputs, const std::vector<BoundOutput>& outputs) {
    if (session_ == nullptr) throw std::invalid_argument("ONNX session has no model loaded");
    MemoryInfoPtr memory = cpuMemory(arenaMemoryInfo_);
    std::vector<ValuePtr> inputValues = wrapInputs(memory.get(), inputs);
    std::vector<ValuePtr> outputValues;
    std::vector<OrtValue*> raw;
    std::vector<std::string> names;
    for (const auto& out : outputs) {
        outputValues.push_back(wrapFloats(memory.get(), out.name, out.data, out.count, out.shape));
        // raw only borrows these pointers. outputValues stays the owner, so a failed run needs no
        // release loop like the one in run.
        raw.push_back(outputValues.back().get());
        names.push_back(out.name);
    }
    runSession(session_, inputs, inputValues, names, raw);
}
