#pragma once

#include "common/UserMessage.h"

#include <ostream>
#include <sstream>

namespace Pipeline::Console {

// One console line of the pieces, flushed at once so that progress shows
// during long runs and standard output and error keep their order. Control
// characters (a file name may hold any) are escaped as the batch log writes
// them, so that the line stays one line and shows what the name holds.
template <typename... Pieces>
void writeLine(std::ostream& out, const Pieces&... pieces)
{
    std::ostringstream line;
    (line << ... << pieces);
    out << Common::errors::escapeControlCharacters(line.str()) << std::endl;
}

// The reason reported when what a command printed never reached its
// standard output.
inline constexpr const char* kStandardOutputLost = "Cannot write to standard output";

// Flushes standard output; true when anything written to it so far was lost
// (a full disk, a closed or unwritable file): a run whose printed results are
// its only results has then failed.
bool standardOutputFailed();

}  // namespace Pipeline::Console
