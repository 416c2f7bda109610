/*
 * Connects the fill-states command line to FillStatesService. Unlike the scale metrics, it
 * registers the single-image arguments and then adds its own flags and a mandatory tracer.
 * readOptions copies the parsed values into FillStatesCLIOptions, and the MetricCommand base is
 * given createService to obtain the service.
 */
#include "metrics/fillstates/FillStatesCLIOptions.h"
#include "metrics/fillstates/FillStatesModule.h"
#include "metrics/fillstates/FillStatesService.h"
#include "metrics/shared/MetricArguments.h"
#include "metrics/shared/MetricCommand.h"

namespace Pipeline::Metrics::FillStates {
namespace {

class FillStatesCLI final : public Shared::MetricCommand<FillStatesCLIOptions, FillStatesService> {
public:
    FillStatesCLI()
        : MetricCommand(FillStatesService::kLabel, "Prototype FillStates pipeline built with service/DI refactor",
                        &createService)
    {}

    // One image per run: no --batch or --bids. The tracer is checked while
    // parsing, before any configuration is loaded; letter case counts.
    void configureArguments(argparse::ArgumentParser& parser) override
    {
        Shared::addSingleImageMetricArguments(parser);
        Shared::addFlag(parser, "--suvr", "Include SUVr values in the output");
        Shared::addFlag(parser, "--skip-normalization", Shared::kSkipNormalizationHelp);
        // A new tracer needs more than another choice here:
        // FillStatesCalculator::getTracerResources must assign it a reference region, and the
        // configuration must name its templates.
        parser.add_argument("--tracer")
            .help("Tracer type to use for fill-states metric (fbp, fdg, ftp)")
            .required()
            .nargs(1)
            .choices("fbp", "fdg", "ftp");
    }

protected:
    FillStatesCLIOptions readOptions(const argparse::ArgumentParser& subparser) const override
    {
        FillStatesCLIOptions options;
        // Fills the shared fields in place, because FillStatesCLIOptions does not derive from the
        // scale-metric options.
        Shared::readSingleImageMetricOptions(subparser, options);
        options.includeSuvr = subparser.get<bool>("--suvr");
        options.skipNormalization = subparser.get<bool>("--skip-normalization");
        // Needs no fallback, since the argument is required and parsing fails without it.
        options.tracer = subparser.get<std::string>("--tracer");
        return options;
    }
};

}  // namespace

std::shared_ptr<IMetricCLI> createCLI()
{
    return std::make_shared<FillStatesCLI>();
}

}  // namespace Pipeline::Metrics::FillStates
