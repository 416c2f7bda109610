/*
 * Declares shared command-line options on an argparse parser and derives one path after parsing.
 * Declaring must come before the parse; setupDebugOutput must come after the values have reached
 * the record, since it reads debug and outputPath from there.
 */
#include "app/CLIOptions.h"

#include "common/PathUtils.h"

#include <argparse/argparse.hpp>

argparse::Argument& addTextOption(argparse::ArgumentParser& parser, const std::string& name, const std::string& help,
                                  const std::string& defaultValue)
{
    return parser.add_argument(name).help(help).default_value(defaultValue).nargs(1);
}

void addBaseArguments(argparse::ArgumentParser& parser)
{
    // A missing required option fails the parse, so there is no default to handle later.
    parser.add_argument("--input").help("Input PET image path (or directory in batch mode)").required();
    parser.add_argument("--output").help("Output processed image path (or directory in batch mode)").required();
    addTextOption(parser, "--config", "Configuration file path", "config.toml");
    // The default and implicit values make a flag that takes no word: absent reads false, present
    // reads true.
    parser.add_argument("--debug").help("Enable debug mode").default_value(false).implicit_value(true);
    parser.add_argument("--batch").help("Enable batch processing mode").default_value(false).implicit_value(true);
    addTextOption(parser, "--bids",
                  "Treat --input as a PET-BIDS dataset root and process PET files matching this regex", "");
}

void addSpatialNormalizationArguments(argparse::ArgumentParser& parser)
{
    parser.add_argument("-i", "--iterative")
        .help("Use iterative rigid transformation")
        .default_value(false)
        .implicit_value(true);
    parser.add_argument("-m", "--manual-fov")
        .help("Use manual FOV placement")
        .default_value(false)
        .implicit_value(true);
}

void setupDebugOutput(BaseCommandOptions& options)
{
    // Either condition leaves debugBasePath as it was, which is empty in a fresh record.
    if (!options.debug || options.outputPath.empty()) {
        return;
    }
    options.debugBasePath = Common::path::deriveDebugBasePath(options.outputPath);
}
