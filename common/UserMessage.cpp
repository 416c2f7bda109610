#include "common/UserMessage.h"

#include "common/FileRemovalOnSignal.h"

#include <itkMacro.h>

#include <regex>
#include <vector>

namespace Common::errors {
namespace {

std::string trimmed(const std::string& text)
{
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        lines.push_back(trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// "/src/ITK/Modules/Core/Common/src/itkDataObject.cxx:355:": the place the
// library threw from, which it writes before each exception's description.
bool isThrowSite(const std::string& line)
{
    static const std::regex site(R"(\S+\.[A-Za-z]+:[0-9]+:)");
    return std::regex_match(line, site);
}

// The line without the "ITK ERROR:" marker and the "Class(0x55d1c0a8e2b0): "
// naming the object that threw.
std::string withoutLibraryMarks(const std::string& line)
{
    static const std::string marker = "ITK ERROR:";
    std::string text = line.compare(0, marker.size(), marker) == 0 ? trimmed(line.substr(marker.size())) : line;
    static const std::regex thrower(R"(^[A-Za-z_][A-Za-z0-9_:]*\((0x[0-9A-Fa-f]+|\(nil\)|0|nullptr)\):\s*)");
    return trimmed(std::regex_replace(text, thrower, "", std::regex_constants::format_first_only));
}

// The file a line of the library's description names on its own
// ("Filename = /data/a.nii", "FileName: /data/a.nii"); empty for any other line.
std::string namedFile(const std::string& line)
{
    static const std::regex fileLine(R"(^file ?name\s*[=:]\s*(.*\S)$)", std::regex::icase);
    std::smatch match;
    return std::regex_match(line, match, fileLine) ? match.str(1) : std::string();
}

// The first line of the library's description that says something, looking
// only past the last throw site it holds: a description that carries another
// exception's text (a worker thread's failure passed on) ends with that one,
// the actual cause. A file a later line names is told after it, on the same
// line: "The file doesn't exist: /data/a.nii".
std::string libraryCause(const itk::ExceptionObject& error)
{
    const char* const description = error.GetDescription();
    const std::vector<std::string> lines = linesOf(description != nullptr ? description : "");
    std::size_t from = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isThrowSite(lines[i])) {
            from = i + 1;
        }
    }
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string text = withoutLibraryMarks(lines[i]);
        // "None" is what the library describes an exception with when its
        // thrower gave no description.
        if (text.empty() || isThrowSite(text) || text == "None") {
            continue;
        }
        for (std::size_t later = i + 1; later < lines.size(); ++later) {
            const std::string file = namedFile(lines[later]);
            if (!file.empty() && text.find(file) == std::string::npos) {
                const std::size_t end = text.find_last_not_of(".:");
                return text.substr(0, end == std::string::npos ? 0 : end + 1) + ": " + file;
            }
        }
        return text;
    }
    return std::string("The image library failed without giving a reason (") + error.GetNameOfClass() + ")";
}

}  // namespace

std::string userText(const std::exception& error)
{
    // A failure while a stop signal ends the run is the stop's doing (it
    // removed the temporary file being read or written): never told.
    Common::fs::FileRemovalOnSignal::holdIfStopping();
    if (const auto* library = dynamic_cast<const itk::ExceptionObject*>(&error)) {
        return libraryCause(*library);
    }
    return error.what();
}

std::string userMessage(const std::exception& error)
{
    return singleLine(userText(error));
}

std::string singleLine(const std::string& text)
{
    std::string line;
    bool inBreak = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            inBreak = true;
            continue;
        }
        if (inBreak && !line.empty()) {
            line += ' ';
        }
        inBreak = false;
        line += c;
    }
    return line;
}

std::string escapeControlCharacters(const std::string& text)
{
    static const char* const hexDigits = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// `message` with each occurrence of `quoted` escaped, when `quoted` holds a
// control character: a path in a failure message reads as it does elsewhere,
// not broken up by the joining of the message's lines.
std::string withQuotedTextEscaped(const std::string& message, const std::string& quoted)
{
    const std::string replacement = escapeControlCharacters(quoted);
    if (quoted.empty() || replacement == quoted) {
        return message;
    }
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = message.find(quoted); at != std::string::npos; at = message.find(quoted, from)) {
        out.append(message, from, at - from);
        out += replacement;
        from = at + quoted.size();
    }
    out.append(message, from, std::string::npos);
    return out;
}

}  // namespace

std::string failureLine(const std::string& error, const std::vector<std::string>& names)
{
    std::string quoted = error;
    for (const std::string& name : names) {
        quoted = withQuotedTextEscaped(quoted, name);
    }
    return escapeControlCharacters(singleLine(quoted));
}

}  // namespace Common::errors
