#pragma once

#include <string>
#include <vector>

namespace argparse {
class Argument;
class ArgumentParser;
}  // namespace argparse

// Options shared by the preparation commands.
struct BaseCommandOptions {
    std::string inputPath;
    std::string outputPath;
    std::string configPath = "config.toml";
    bool debug = false;
    std::string debugBasePath;
    bool batch = false;
    std::string bidsPattern;
};

struct NormalizeCommandOptions : BaseCommandOptions {
    bool iterative = false;
    bool manualFov = false;
    std::string tracer;
    std::vector<int> levels{3};
    bool deface = false;
    std::string method = "rigid_voxelmorph";
};

// An option that takes exactly one text value, `defaultValue` when absent.
// Chain .choices(...) onto it to restrict the values: a value outside them
// fails the parse with the parser's own message. (A bare default_value would
// make the value optional, and a bad choice would then be read as a stray
// positional argument.)
argparse::Argument& addTextOption(argparse::ArgumentParser& parser, const std::string& name, const std::string& help,
                                  const std::string& defaultValue);

// --input, --output, --config, --debug, --batch, --bids.
void addBaseArguments(argparse::ArgumentParser& parser);

// -i/--iterative and -m/--manual-fov.
void addSpatialNormalizationArguments(argparse::ArgumentParser& parser);

// In debug mode, derives the debug base path from the output path.
void setupDebugOutput(BaseCommandOptions& options);
