#pragma once

#include <exception>
#include <string>
#include <vector>

// What a failed run tells its user about the exception that ended it. Every
// place that turns an exception into a "Processing failed: " or "Error: "
// line goes through here, so that no source file, line number, object
// address or "ITK ERROR:" marker of the image library ever reaches the user,
// and every such line stays one line.
namespace Common::errors {

// The text of `error` for users. For an exception of the image library
// (itk::ExceptionObject and its kinds): the library's own description of the
// cause, one line, without the thrower's file and line, without "ITK ERROR:"
// and without the "Class(0x...): " prefix, followed by the file a later line
// of the description names ("Filename = ...") when the cause does not name it
// already: "<cause>: <file>"; when the description carries the text of
// another library exception (a worker thread's failure passed on), that inner
// cause. For any other exception: what(), as it is. While a stop signal ends
// the process, the calling thread waits for the end instead (see
// Common::fs::FileRemovalOnSignal::holdIfStopping).
std::string userText(const std::exception& error);

// userText on one line: what every "Processing failed: " line shows.
std::string userMessage(const std::exception& error);

// `text` on one line: each run of line breaks ("\n", "\r") between text
// becomes one blank; leading and trailing ones are dropped. Text without
// line breaks is returned as it is.
std::string singleLine(const std::string& text);

// `text` with its control characters written as escapes ("\n", "\t", "\r",
// others as "\x1b"), so that a name or message holding one stays one line and
// still shows what it holds, on the console and in the batch log alike. Every
// other byte is written as it is: UTF-8 names stay readable, and backslashes
// stay single so that names and Windows paths read exactly as they do
// everywhere else.
std::string escapeControlCharacters(const std::string& text);

// A failure message as a console line or the batch log shows it: on one line
// (singleLine), control characters escaped, and where it quotes one of
// `names` (the files of the run or entry), those reading as they do
// elsewhere (a line break in a name shows as "\n", not as a blank).
std::string failureLine(const std::string& error, const std::vector<std::string>& names = {});

}  // namespace Common::errors
