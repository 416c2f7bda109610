#pragma once

#include <filesystem>
#include <string>

namespace Pipeline {

// Replaces the file at `target` by `content` without ever leaving it half
// written: the content goes to a temporary file beside it ("<name>.<unique tag>.tmp"),
// which is closed and checked before it is renamed over the target. On any
// failure the temporary file is removed, the target keeps its earlier
// content and a FileReplaceError naming the target and the system's reason is
// raised. The new file keeps the earlier one's permission bits. A target that
// is the system's name for a stream (a device such as /dev/stdout, a FIFO,
// /proc/self/fd/N) is written into instead, and a directory is refused
// (Common::fs::wholeFileWriteAt).
void replaceFileContents(const std::filesystem::path& target, const std::string& content);

}  // namespace Pipeline
