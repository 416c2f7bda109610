#pragma once

#include <argparse/argparse.hpp>

#include <string>

// Reads --input, --output, --config and --debug into any option record with
// these field names: what every command that processes one image declares.
template <typename Options>
void readSingleImageArguments(const argparse::ArgumentParser& parser, Options& options)
{
    options.inputPath = parser.get<std::string>("--input");
    options.outputPath = parser.get<std::string>("--output");
    options.configPath = parser.get<std::string>("--config");
    options.debug = parser.get<bool>("--debug");
}

// Reads --input, --output, --config, --debug, --batch and --bids into any
// option record with these field names: the preparation commands' shared
// record and each metric module's own.
template <typename Options>
void readBaseArguments(const argparse::ArgumentParser& parser, Options& options)
{
    readSingleImageArguments(parser, options);
    options.batch = parser.get<bool>("--batch");
    options.bidsPattern = parser.get<std::string>("--bids");
}
