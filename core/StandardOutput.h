#pragma once

namespace Pipeline::Console {

// The reason reported when what a command printed never reached its
// standard output.
inline constexpr const char* kStandardOutputLost = "Cannot write to standard output";

// Flushes standard output; true when anything written to it so far was lost
// (a full disk, a closed or unwritable file): a run whose printed results are
// its only results has then failed.
bool standardOutputFailed();

}  // namespace Pipeline::Console
