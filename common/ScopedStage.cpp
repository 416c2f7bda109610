/*
 * Keeps one open stage and sees that its closing line is written once. The active flag carries
 * that duty: a null reporter never sets it, a move hands it on, and finish clears it.
 */
#include "common/ScopedStage.h"

#include "common/DebugReporter.h"

#include <utility>

namespace Common::debug {
ScopedStage::ScopedStage(const DebugReporter* reporter_, std::string name_, std::string detail)
    : reporter(reporter_), name(std::move(name_)), start(std::chrono::steady_clock::now()), active(reporter_ != nullptr)
{
    // The start precedes the opening line, so the duration includes writing it.
    if (active)
        reporter->beginStage(name, detail);
}

ScopedStage::ScopedStage(ScopedStage&& other) noexcept
    : reporter(std::exchange(other.reporter, nullptr)), name(std::move(other.name)), start(other.start),
      active(std::exchange(other.active, false))
{}

ScopedStage& ScopedStage::operator=(ScopedStage&& other)
{
    if (this != &other) {
        // The stage held so far has to end before its name and start are overwritten.
        finish();
        reporter = std::exchange(other.reporter, nullptr);
        name = std::move(other.name);
        start = other.start;
        active = std::exchange(other.active, false);
    }
    return *this;
}

ScopedStage::~ScopedStage()
{
    finish();
}

void ScopedStage::finish()
{
    if (active && reporter != nullptr)
        reporter->endStage(name, start);
    // Cleared so that a later finish on the same object writes nothing.
    active = false;
}
}  // namespace Common::debug
