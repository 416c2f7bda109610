#pragma once

#include "app/BaseArgumentReader.h"

#include <argparse/argparse.hpp>

#include <string>

namespace Pipeline::Metrics::Shared {

// Help text of --skip-normalization for the modules that compute their metric
// on the image as given.
extern const char* const kSkipNormalizationHelp;

// The options every metric module that runs over whole studies declares
// itself, in the order the help lists them: --input, --output, --config,
// --debug, --batch, --bids, then -i/--iterative and -m/--manual-fov.
void addMetricBaseArguments(argparse::ArgumentParser& parser);

// The same without --batch and --bids, for the modules that process one image
// per run (their parsers reject both).
void addSingleImageMetricArguments(argparse::ArgumentParser& parser);

// A flag: false unless given.
void addFlag(argparse::ArgumentParser& parser, const std::string& name, const std::string& help);

// The base arguments, then --suvr and --skip-normalization: the options of
// the modules that map one SUVr onto tracer scales.
void addScaleMetricArguments(argparse::ArgumentParser& parser);

// The base arguments, then --skip-normalization: the options of the modules
// that fit the image to configured templates and have no SUVr line.
void addTemplateMetricArguments(argparse::ArgumentParser& parser);

// Reads -i/--iterative and -m/--manual-fov.
template <typename Options>
void readNormalizationFlags(const argparse::ArgumentParser& parser, Options& options)
{
    options.iterative = parser.get<bool>("--iterative");
    options.manualFov = parser.get<bool>("--manual-fov");
}

// Reads the options of addSingleImageMetricArguments into any record with
// the frame's field names.
template <typename Options>
void readSingleImageMetricOptions(const argparse::ArgumentParser& parser, Options& options)
{
    readSingleImageArguments(parser, options);
    readNormalizationFlags(parser, options);
}

// Reads the base arguments into any record with the frame's field names.
template <typename Options>
void readMetricBaseOptions(const argparse::ArgumentParser& parser, Options& options)
{
    readBaseArguments(parser, options);
    readNormalizationFlags(parser, options);
}

template <typename Options>
Options readScaleMetricOptions(const argparse::ArgumentParser& parser)
{
    Options options;
    readMetricBaseOptions(parser, options);
    options.includeSuvr = parser.get<bool>("--suvr");
    options.skipNormalization = parser.get<bool>("--skip-normalization");
    return options;
}

template <typename Options>
Options readTemplateMetricOptions(const argparse::ArgumentParser& parser)
{
    Options options;
    readMetricBaseOptions(parser, options);
    options.skipNormalization = parser.get<bool>("--skip-normalization");
    return options;
}

}  // namespace Pipeline::Metrics::Shared
