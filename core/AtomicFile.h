#pragma once

#include <filesystem>
#include <string>

namespace Pipeline {

// Replaces the file at `target` by `content` without ever leaving it half
// written: the content goes to a temporary file beside it ("<name>.<unique tag>.tmp"),
// which is closed and checked before it is renamed over the target. On any
// failure the temporary file is removed, the target keeps its earlier
// content and a FileReplaceError naming the target and the system's reason is
// raised. A target that is neither a regular file nor a directory (a device
// such as /dev/stdout, a FIFO) cannot be replaced by a file and is written
// into instead.
void replaceFileContents(const std::filesystem::path& target, const std::string& content);

}  // namespace Pipeline
