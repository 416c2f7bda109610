#pragma once

#include "common/ScopedStage.h"

#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>

namespace Common::debug {
// Timed trace lines "[debug][<context>][+<ms> ms] <event>[ <detail>]", the
// stamp measured from the reporter's creation. Each line is written whole
// under a mutex and flushed.
class DebugReporter {
public:
    explicit DebugReporter(std::string context_);
    DebugReporter(std::string context_, std::ostream& out_);

    void event(const std::string& name, const std::string& detail = {}) const;
    void beginStage(const std::string& name, const std::string& detail = {}) const;
    void endStage(const std::string& name, std::chrono::steady_clock::time_point stageStart) const;
    ScopedStage scope(const std::string& name, const std::string& detail = {}) const;

    double elapsedMilliseconds(std::chrono::steady_clock::time_point from) const;
    static std::string formatMilliseconds(double milliseconds);

    // The one place where lines are produced.
    void write(const std::string& event, const std::string& detail) const;

private:
    std::string context;
    std::chrono::steady_clock::time_point start;
    std::ostream* out;
    mutable std::mutex mutex;
};
}  // namespace Common::debug
