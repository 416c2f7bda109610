#pragma once

#include <string>
#include <vector>

namespace Pipeline::cli {

// The parser in use has no choice lists: commands check a value against its
// allowed set with this, and it fails the way a parse error does (the caller
// reports "Error: " and the message, exit code 1).
void requireChoice(const std::string& option, const std::string& value, const std::vector<std::string>& allowed);

} // namespace Pipeline::cli
