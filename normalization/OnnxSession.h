#pragma once

// OnnxSession: a small RAII wrapper over the ONNX Runtime C API (API version
// 18, CPU only) for the registration engines and the decoupling models.
//
// Life cycle, in two steps so that callers can tell the failures apart:
//   OnnxSession session(settings);   // environment + session options
//   session.load(modelPath);         // session, input/output names and shapes
// Every failing ONNX Runtime call throws OnnxSession::Error carrying ONNX
// Runtime's own message; nothing is left half-made. Destruction releases the
// session before the environment.
//
// Running:
//   * run(inputs, outputNames) wraps the caller's float buffers as tensors
//     without copying them (they must stay alive during the call) and returns
//     each requested output as a copy (values + shape);
//   * runInto(inputs, outputs) lets the model write straight into buffers the
//     caller pre-bound to the outputs (no output allocation by the runtime).
// Only float32 tensors are handled. One session serves one caller at a time.
//
// Example:
//   OnnxSession::Settings settings;
//   settings.logId = "RigidRegistration";
//   OnnxSession session(settings);
//   session.load("models/registration/rigid.onnx");
//   std::vector<float> image(64 * 64 * 64);
//   auto out = session.run({{session.inputNames().at(0), image.data(), image.size(), {1, 1, 64, 64, 64}}},
//                          {"ac", "pa", "is"});
//   const std::vector<float>& ac = out.at("ac").values;

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;

class OnnxSession {
public:
    // A failure reported by ONNX Runtime; what() is ONNX Runtime's message.
    class Error : public std::runtime_error {
    public:
        Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
        // ONNX Runtime's OrtErrorCode (0 never appears: that is success).
        int code() const noexcept { return code_; }

    private:
        int code_;
    };

    enum class LogLevel { Verbose, Info, Warning, Error, Fatal };

    // Session settings. The defaults are: warning log level, one intra-op
    // thread, everything else left to ONNX Runtime.
    struct Settings {
        LogLevel logLevel = LogLevel::Warning;
        std::string logId = "OnnxSession";
        int intraOpThreads = 1;              // 0 leaves ONNX Runtime's default
        int interOpThreads = 0;              // 0 leaves ONNX Runtime's default
        bool sequentialExecution = false;    // ORT_SEQUENTIAL when true
        bool disableGraphOptimization = false;  // ORT_DISABLE_ALL when true
        bool disableMemPattern = false;
        bool disableCpuArena = false;
        // Describe the wrapped tensors' memory as arena memory (OrtArenaAllocator)
        // instead of device memory (OrtDeviceAllocator); both are plain CPU memory.
        bool arenaMemoryInfo = false;
    };

    // Name, element type and shape of a model input or output as the model
    // declares them; dynamic dimensions are -1.
    struct TensorInfo {
        std::string name;
        std::vector<int64_t> shape;
        bool isFloat = false;  // element type float32
    };

    // A float32 tensor handed to the model: `data` (count values) is wrapped,
    // not copied. The product of `shape` must equal `count`.
    struct Input {
        std::string name;
        const float* data = nullptr;
        std::size_t count = 0;
        std::vector<int64_t> shape;
    };

    // A caller-owned buffer bound to a named output before the run.
    struct BoundOutput {
        std::string name;
        float* data = nullptr;
        std::size_t count = 0;
        std::vector<int64_t> shape;
    };

    // One output as read after a run.
    struct Output {
        std::vector<float> values;
        std::vector<int64_t> shape;
    };

    // Creates the environment and the session options. Throws Error.
    explicit OnnxSession(const Settings& settings);
    ~OnnxSession();

    OnnxSession(const OnnxSession&) = delete;
    OnnxSession& operator=(const OnnxSession&) = delete;

    // Creates the session from a model file and reads its input and output
    // descriptions; releases the session options afterwards. Throws Error
    // (missing or invalid file, unreadable names). Call it once.
    void load(const std::string& modelPath);
    bool isLoaded() const noexcept { return session_ != nullptr; }

    // Descriptions in the model's index order (empty before load).
    const std::vector<TensorInfo>& inputs() const noexcept { return inputs_; }
    const std::vector<TensorInfo>& outputs() const noexcept { return outputs_; }
    std::vector<std::string> inputNames() const;
    std::vector<std::string> outputNames() const;
    bool hasInput(const std::string& name) const;
    bool hasOutput(const std::string& name) const;

    // Runs the model once; returns the requested outputs by name. Throws
    // Error (unknown names, shapes the model rejects, inference errors) and
    // std::invalid_argument (a shape that does not match the value count,
    // no session loaded).
    std::unordered_map<std::string, Output> run(const std::vector<Input>& inputs,
                                                 const std::vector<std::string>& outputNames);

    // Runs the model once writing the outputs into the bound buffers.
    void runInto(const std::vector<Input>& inputs, const std::vector<BoundOutput>& outputs);

private:
    OrtEnv* env_ = nullptr;
    OrtSessionOptions* options_ = nullptr;
    OrtSession* session_ = nullptr;
    bool arenaMemoryInfo_ = false;
    std::vector<TensorInfo> inputs_;
    std::vector<TensorInfo> outputs_;
};
