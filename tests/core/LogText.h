#pragma once

#include <regex>
#include <string>

namespace RunnerTesting {

// The batch log with its start and end times replaced by "<time>", after
// checking that they have the form 2025-03-07 14:05:09.
inline std::string maskLogTimes(const std::string& log)
{
    static const std::regex stamp("(Start|End) Time: \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\n");
    return std::regex_replace(log, stamp, "$1 Time: <time>\n");
}

}  // namespace RunnerTesting
