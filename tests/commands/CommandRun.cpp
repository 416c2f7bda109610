/*
 * Builds the exact strings the command tests expect from the program, and turns what a run printed
 * or left on disk into values that compare with ==. Output text passes through one chain: lines
 * splits it, linesStartingWith filters the result, and traceEvents cuts the event names out of
 * what remains. The only lasting state is the command table, built at its first use and kept until
 * the program ends.
 */
#include "CommandRun.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace CommandRun {

std::string kitFile(const std::string& relative)
{
    return std::string(RIDIZOVE_RUNTIME_DIR) + "/" + relative;
}

const std::vector<CommandOptions>& normalizingMetricCommands()
{
    static const std::vector<CommandOptions> commands = {
        {"suvr", {"--voi-mask", kitFile("nii/voi_ctx_2mm.nii"), "--ref-mask", kitFile("nii/voi_WhlCbl_2mm.nii")}},
        {"centiloid", {}},
        {"centaur", {}},
        {"centaurz", {}},
        {"fillstates", {"--tracer", "fbp"}},
        {"adad", {}},
        {"abetaload", {}},
    };
    return commands;
}

std::string commandLineOf(const std::vector<std::string>& arguments)
{
    std::string text = RIDIZOVE_EXECUTABLE;
    for (const auto& word : arguments) {
        text += " " + word;
    }
    return text;
}

std::string fallbackConfigLine(const std::string& label, const std::string& configPath)
{
    return "[" + label + "] Loading configuration from: " + configPath + " [FAILED] - using default configuration";
}

std::map<std::string, std::string> snapshot(const std::filesystem::path& directory)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().lexically_relative(directory).string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be recorded as "folder", and a changed target would go unnoticed.
        if (entry.is_symlink()) {
            entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "folder";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return entries;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    // A final line break adds no entry, but an empty line in between does: "a\n\nb\n" gives "a",
    // "" and "b".
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> result;
    for (const auto& line : lines(text)) {
        if (line.rfind(prefix, 0) == 0) {
            result.push_back(line);
        }
    }
    return result;
}

std::vector<std::string> traceEvents(const std::string& text, const std::string& context)
{
    std::vector<std::string> result;
    for (const auto& line : linesStartingWith(text, "[debug][" + context + "][+")) {
        const auto stampEnd = line.find(" ms] ");
        if (stampEnd == std::string::npos) {
            continue;
        }
        // Five is the length of " ms] ", so "[debug][rigid][+12 ms] load x.nii" leaves "load
        // x.nii" and then "load". An event with nothing after it is kept whole, since find then
        // returns npos.
        const auto event = line.substr(stampEnd + 5);
        result.push_back(event.substr(0, event.find(' ')));
    }
    return result;
}

}  // namespace CommandRun
