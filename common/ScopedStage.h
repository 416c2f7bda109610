#pragma once

#include <chrono>
#include <string>

namespace Common::debug {
class DebugReporter;

// A timed stage: writes "<name>.begin" when made and "<name>.end
// duration_ms=..." when it ends, also when an exception cuts it short.
class ScopedStage {
public:
    ScopedStage() = default;
    ScopedStage(const DebugReporter* reporter_, std::string name_, std::string detail);
    ScopedStage(ScopedStage&& other) noexcept;
    ScopedStage& operator=(ScopedStage&& other);
    ScopedStage(const ScopedStage&) = delete;
    ScopedStage& operator=(const ScopedStage&) = delete;
    ~ScopedStage();

private:
    void finish();

    const DebugReporter* reporter = nullptr;
    std::string name;
    std::chrono::steady_clock::time_point start{};
    bool active = false;
};
}  // namespace Common::debug
