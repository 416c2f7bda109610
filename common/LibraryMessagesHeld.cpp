/*
 * Swaps C's stderr for a memory stream under an exclusive lock, then restores it and replays or
 * discards the text.
 */
#include "common/LibraryMessagesHeld.h"

#include <cstdlib>

namespace Common::nifti {
namespace {
std::shared_mutex& standardErrorInUse()
{
    static std::shared_mutex mutex;
    return mutex;
}
}  // namespace

LibraryMessagesHeld::LibraryMessagesHeld() : alone(standardErrorInUse()), held(::open_memstream(&text, &size))
{
    if (held != nullptr) {
        std::fflush(stderr);
        shown = stderr;
        stderr = held;
    }
}

LibraryMessagesHeld::~LibraryMessagesHeld()
{
    if (held == nullptr)
        return;
    stderr = shown;
    // Closing brings text and size up to date, so it comes before they are read.
    std::fclose(held);
    if (!dropped && size > 0)
        std::fwrite(text, 1, size, stderr);
    std::free(text);
}

std::shared_lock<std::shared_mutex> LibraryMessagesHeld::printing()
{
    return std::shared_lock<std::shared_mutex>(standardErrorInUse());
}
}  // namespace Common::nifti
