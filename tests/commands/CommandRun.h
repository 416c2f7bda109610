#pragma once

#include "support/RunProgram.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Helpers for tests that run a preparation command on real images with the
// data kit beside the executable.
namespace CommandRun {

// The file of the data kit at `relative`, beside the executable.
std::string kitFile(const std::string& relative);

// A command and the options a run of it needs besides --input and --output.
struct CommandOptions {
    std::string name;
    std::vector<std::string> options;
};

// The metric commands that normalize their image on the built-in settings
// (all but abetaindex), each with what a run of it needs.
const std::vector<CommandOptions>& normalizingMetricCommands();

// The command line the program sees when run by TestSupport::runRidizove.
std::string commandLineOf(const std::vector<std::string>& arguments);

// The configuration line of a run whose --config names a missing file.
std::string fallbackConfigLine(const std::string& label, const std::string& configPath);

std::vector<std::string> lines(const std::string& text);

// The lines of `text` that begin with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix);

// Everything below a directory: each file's content, each link's target, each
// folder; whatever a run writes or creates there changes it.
std::map<std::string, std::string> snapshot(const std::filesystem::path& directory);

// The event names of the debug trace lines "[debug][<context>][+... ms] <event> ...".
std::vector<std::string> traceEvents(const std::string& text, const std::string& context);

}  // namespace CommandRun
