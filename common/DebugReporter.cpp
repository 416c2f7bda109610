/*
 * Writes timed trace lines to a stream, with every entry point ending in write. The clock starts
 * in the constructor, which prints a first "debug_start" line, and a stage shows up as a ".begin"
 * and an ".end" line, the latter with its duration. The stream is kept as a pointer and not owned,
 * so it must outlive the reporter.
 */
#include "common/DebugReporter.h"

#include "common/UserMessage.h"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace Common::debug {
DebugReporter::DebugReporter(std::string context_) : DebugReporter(std::move(context_), std::cout) {}

DebugReporter::DebugReporter(std::string context_, std::ostream& out_)
    : context(std::move(context_)), start(std::chrono::steady_clock::now()), out(&out_)
{
    write("debug_start", {});
}

void DebugReporter::event(const std::string& name, const std::string& detail) const
{
    write(name, detail);
}

void DebugReporter::beginStage(const std::string& name, const std::string& detail) const
{
    write(name + ".begin", detail);
}

void DebugReporter::endStage(const std::string& name, std::chrono::steady_clock::time_point stageStart) const
{
    // The duration is taken before the lock; the line's stamp under it.
    const std::string detail = "duration_ms=" + formatMilliseconds(elapsedMilliseconds(stageStart));
    write(name + ".end", detail);
}

ScopedStage DebugReporter::scope(const std::string& name, const std::string& detail) const
{
    return ScopedStage(this, name, detail);
}

double DebugReporter::elapsedMilliseconds(std::chrono::steady_clock::time_point from) const
{
    const auto elapsed = std::chrono::steady_clock::now() - from;
    // Counting in nanoseconds keeps the fraction: 1234567 ns gives 1.234567, printed as 1.235.
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1e6;
}

std::string DebugReporter::formatMilliseconds(double milliseconds)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(3) << milliseconds;
    return text.str();
}

void DebugReporter::write(const std::string& event, const std::string& detail) const
{
    // The stamp is taken under this lock, so stamps never go backwards from line to line, even
    // with several threads.
    std::lock_guard<std::mutex> lock(mutex);
    *out << "[debug][" << context << "][+" << formatMilliseconds(elapsedMilliseconds(start)) << " ms] " << event;
    if (!detail.empty())
        *out << ' ' << Common::errors::escapeControlCharacters(detail);
    *out << '\n';
    // Flushed per line, so the trace up to a crash is not lost in the stream's buffer.
    out->flush();
}
}  // namespace Common::debug
