/*
 * Builds the metric modules' command-line options in layers: the scale and template sets add flags
 * to the base set, which shares addArguments with the single-image set. The names declared here
 * must match those the header's read functions ask for, because argparse throws when asked for an
 * undeclared argument.
 */
#include "metrics/shared/MetricArguments.h"

#include "app/CLIOptions.h"

namespace Pipeline::Metrics::Shared {

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be private to its source file.
const char* const kSkipNormalizationHelp = "Skip spatial normalization and calculate metrics directly";

namespace {

void addArguments(argparse::ArgumentParser& parser, bool withBatch)
{
    parser.add_argument("--input").help("Input PET image path").required();
    parser.add_argument("--output").help("Output processed image path").required();
    addTextOption(parser, "--config", "Configuration file path", "config.toml");
    addFlag(parser, "--debug", "Enable debug mode");
    if (withBatch) {
        addFlag(parser, "--batch", "Enable batch processing mode");
        // In MetricServiceFrame::run a non-empty pattern is enough to choose the batch runner,
        // even without --batch.
        addTextOption(parser, "--bids",
                      "Treat --input as a PET-BIDS dataset root and process PET files matching this regex", "");
    }
    addSpatialNormalizationArguments(parser);
}

}  // namespace

void addFlag(argparse::ArgumentParser& parser, const std::string& name, const std::string& help)
{
    // The implicit value lets the flag stand without an argument, and the bool default lets
    // get<bool> succeed when it is absent.
    parser.add_argument(name).help(help).default_value(false).implicit_value(true);
}

void addMetricBaseArguments(argparse::ArgumentParser& parser)
{
    addArguments(parser, true);
}

void addSingleImageMetricArguments(argparse::ArgumentParser& parser)
{
    addArguments(parser, false);
}

void addScaleMetricArguments(argparse::ArgumentParser& parser)
{
    addMetricBaseArguments(parser);
    addFlag(parser, "--suvr", "Include SUVr values in the output");
    addFlag(parser, "--skip-normalization", kSkipNormalizationHelp);
}

void addTemplateMetricArguments(argparse::ArgumentParser& parser)
{
    addMetricBaseArguments(parser);
    addFlag(parser, "--skip-normalization", kSkipNormalizationHelp);
}

}  // namespace Pipeline::Metrics::Shared
