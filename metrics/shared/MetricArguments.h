#pragma once

#include "app/BaseArgumentReader.h"

#include <argparse/argparse.hpp>

#include <string>

namespace Pipeline {
namespace Metrics {
namespace Shared {

// The options every metric module declares itself, in the order the help
// lists them: --input, --output, --config, --debug, --batch, --bids, then
// -i/--iterative and -m/--manual-fov.
void addMetricBaseArguments(argparse::ArgumentParser& parser);

// A flag: false unless given.
void addFlag(argparse::ArgumentParser& parser, const std::string& name, const std::string& help);

// The base arguments, then --suvr and --skip-normalization: the options of
// the modules that map one SUVr onto tracer scales.
void addScaleMetricArguments(argparse::ArgumentParser& parser);

// Reads the base arguments into any record with the frame's field names.
template <typename Options>
void readMetricBaseOptions(const argparse::ArgumentParser& parser, Options& options)
{
    readBaseArguments(parser, options);
    options.iterative = parser.get<bool>("--iterative");
    options.manualFov = parser.get<bool>("--manual-fov");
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

}  // namespace Shared
}  // namespace Metrics
}  // namespace Pipeline
