#include "app/CLIOptions.h"

#include "common/PathUtils.h"

#include <argparse/argparse.hpp>

void addBaseArguments(argparse::ArgumentParser& parser)
{
    parser.add_argument("--input").help("Input PET image path (or directory in batch mode)").required();
    parser.add_argument("--output").help("Output processed image path (or directory in batch mode)").required();
    // Text defaults are given as std::string: a const char* default cannot be
    // read back with get<std::string>.
    parser.add_argument("--config").help("Configuration file path").default_value(std::string("config.toml"));
    parser.add_argument("--debug").help("Enable debug mode").default_value(false).implicit_value(true);
    parser.add_argument("--batch").help("Enable batch processing mode").default_value(false).implicit_value(true);
    parser.add_argument("--bids")
        .help("Treat --input as a PET-BIDS dataset root and process PET files matching this regex")
        .default_value(std::string());
}

void addSpatialNormalizationArguments(argparse::ArgumentParser& parser)
{
    parser.add_argument("-i", "--iterative")
        .help("Use iterative rigid transformation")
        .default_value(false)
        .implicit_value(true);
    parser.add_argument("-m", "--manual-fov").help("Use manual FOV placement").default_value(false).implicit_value(true);
}

void setupDebugOutput(BaseCommandOptions& options)
{
    if (!options.debug || options.outputPath.empty()) {
        return;
    }
    options.debugBasePath = Common::path::deriveDebugBasePath(options.outputPath);
}
