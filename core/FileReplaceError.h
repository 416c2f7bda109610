#pragma once

#include <ios>
#include <string>
#include <system_error>

namespace Pipeline {

// What replaceFileContents raises. what() names the target (never the hidden
// temporary file) and ends in the system's reason where there is one;
// `madeFile` tells whether the new content got as far as a file of its own
// (false: the temporary file, or the target taking writes in place, could not
// be made or opened).
class FileReplaceError : public std::ios_base::failure {
public:
    FileReplaceError(const std::string& message, std::error_code reason, bool madeFile)
        : std::ios_base::failure(message, reason), made(madeFile)
    {}

    bool madeFile() const { return made; }

    // The system's words for the cause ("No space left on device",
    // "Read-only file system"); empty where the system gave none.
    std::string reason() const { return code().category() == std::iostream_category() ? "" : code().message(); }

    // " (" + reason() + ")", or nothing where there is no reason: what ends
    // a command's own line about the file.
    std::string reasonInParentheses() const
    {
        const std::string text = reason();
        return text.empty() ? text : " (" + text + ")";
    }

private:
    bool made;
};

}  // namespace Pipeline
