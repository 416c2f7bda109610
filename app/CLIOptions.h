#pragma once

#include <string>
#include <vector>

namespace argparse {
class ArgumentParser;
}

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

// --input, --output, --config, --debug, --batch, --bids.
void addBaseArguments(argparse::ArgumentParser& parser);

// -i/--iterative and -m/--manual-fov.
void addSpatialNormalizationArguments(argparse::ArgumentParser& parser);

// In debug mode, derives the debug base path from the output path.
void setupDebugOutput(BaseCommandOptions& options);
