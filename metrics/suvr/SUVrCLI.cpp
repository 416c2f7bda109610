/*
 * Connects the metric's command line to its service: it declares the arguments, copies the parsed
 * values into an option record and passes the service factory to the base command. The names
 * declared in configureArguments must match those readOptions asks for, because argparse looks
 * values up by name and throws on an unknown one.
 */
#include "metrics/shared/MetricArguments.h"
#include "metrics/shared/MetricCommand.h"
#include "metrics/suvr/SUVrCLIOptions.h"
#include "metrics/suvr/SUVrModule.h"
#include "metrics/suvr/SUVrService.h"

namespace Pipeline::Metrics::SUVr {
namespace {

class SUVrCLI final : public Shared::MetricCommand<SUVrCLIOptions, SUVrService> {
public:
    SUVrCLI() : MetricCommand(SUVrService::kLabel, "Custom SUVr calculation with user-defined regions", &createService)
    {}

    void configureArguments(argparse::ArgumentParser& parser) override
    {
        Shared::addMetricBaseArguments(parser);
        Shared::addFlag(parser, "--skip-normalization", "Skip the spatial normalization stage");
        // The parser demands that both masks are given, not that their paths are non-empty;
        // SUVrService::run refuses an empty one.
        parser.add_argument("--voi-mask").help("Absolute path to the VOI mask").required();
        parser.add_argument("--ref-mask").help("Absolute path to the reference mask").required();
    }

protected:
    SUVrCLIOptions readOptions(const argparse::ArgumentParser& subparser) const override
    {
        SUVrCLIOptions options;
        Shared::readMetricBaseOptions(subparser, options);
        options.skipNormalization = subparser.get<bool>("--skip-normalization");
        options.voiMaskPath = subparser.get<std::string>("--voi-mask");
        options.refMaskPath = subparser.get<std::string>("--ref-mask");
        return options;
    }
};

}  // namespace

std::shared_ptr<IMetricCLI> createCLI()
{
    return std::make_shared<SUVrCLI>();
}

}  // namespace Pipeline::Metrics::SUVr
