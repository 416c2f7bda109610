/*
 * Defines the metric's command: the base command receives the label, the description and the
 * service factory, while the class here declares the arguments and turns the parsed ones into an
 * options record. The class is local to this source, and createCLI hands it out as an IMetricCLI.
 */
#include "app/CLIOptions.h"
#include "metrics/adad/ADADCLIOptions.h"
#include "metrics/adad/ADADModule.h"
#include "metrics/adad/ADADService.h"
#include "metrics/shared/MetricArguments.h"
#include "metrics/shared/MetricCommand.h"

namespace Pipeline::Metrics::ADAD {
namespace {

class ADADCLI final : public Shared::MetricCommand<ADADCLIOptions, ADADService> {
public:
    ADADCLI()
        : MetricCommand(ADADService::kLabel, "Prototype ADAD scoring pipeline built with service/DI refactor",
                        &createService)
    {}

    void configureArguments(argparse::ArgumentParser& parser) override
    {
        Shared::addSingleImageMetricArguments(parser);
        Shared::addFlag(parser, "--skip-normalization", "Skip the spatial normalization stage");
        addTextOption(parser, "--modality", "Decoupling modality to use (abeta or tau)", "abeta")
            .choices("abeta", "tau");
    }

protected:
    ADADCLIOptions readOptions(const argparse::ArgumentParser& subparser) const override
    {
        ADADCLIOptions options;
        // Fields assigned neither by this call nor by the two lines below keep the defaults of
        // ADADCLIOptions.
        Shared::readSingleImageMetricOptions(subparser, options);
        // Arguments are looked up by name at run time, so these strings must match the ones
        // declared in configureArguments.
        options.skipNormalization = subparser.get<bool>("--skip-normalization");
        options.modality = subparser.get<std::string>("--modality");
        return options;
    }
};

}  // namespace

std::shared_ptr<IMetricCLI> createCLI()
{
    return std::make_shared<ADADCLI>();
}

}  // namespace Pipeline::Metrics::ADAD
