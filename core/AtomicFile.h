#pragma once

#include <filesystem>
#include <string>

namespace Pipeline {

// Replaces the file at `target` by `content` without ever leaving it half
// written: the content goes to a temporary file beside it ("<name>.<unique tag>.tmp"),
// which is closed and checked before it is renamed over the target. On any
// failure the temporary file is removed, the target keeps its earlier
// content and std::ios_base::failure is raised.
void replaceFileContents(const std::filesystem::path& target, const std::string& content);

}  // namespace Pipeline
