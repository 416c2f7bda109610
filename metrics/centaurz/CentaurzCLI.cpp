/*
 * Connects the "centaurz" command line to CentaurzService. The command class registers its
 * arguments and reads them back into CentaurzCLIOptions, while the MetricCommand base receives
 * createService as the way to obtain the service. createCLI is the only way in from outside, since
 * the class itself sits in an unnamed namespace.
 */
#include "metrics/centaurz/CentaurzCLIOptions.h"
#include "metrics/centaurz/CentaurzModule.h"
#include "metrics/centaurz/CentaurzService.h"
#include "metrics/shared/MetricArguments.h"
#include "metrics/shared/MetricCommand.h"

namespace Pipeline::Metrics::Centaurz {
namespace {

class CentaurzCLI final : public Shared::MetricCommand<CentaurzCLIOptions, CentaurzService> {
public:
    CentaurzCLI()
        : MetricCommand(CentaurzService::kLabel, "Prototype CenTauRz pipeline built with service/DI refactor",
                        &createService)
    {}

    void configureArguments(argparse::ArgumentParser& parser) override
    {
        Shared::addScaleMetricArguments(parser);
        // The flag name has to match the one in readOptions, because argparse throws when asked
        // for an argument that was not registered.
        Shared::addFlag(parser, "--report-detailed-regions",
                        "Report detailed CenTauRz sub-region SUVr and tracer values");
    }

protected:
    CentaurzCLIOptions readOptions(const argparse::ArgumentParser& subparser) const override
    {
        // The shared reader returns the derived options type, so just the field specific to this
        // metric remains to be filled.
        auto options = Shared::readScaleMetricOptions<CentaurzCLIOptions>(subparser);
        options.reportDetailedRegions = subparser.get<bool>("--report-detailed-regions");
        return options;
    }
};

}  // namespace

std::shared_ptr<IMetricCLI> createCLI()
{
    return std::make_shared<CentaurzCLI>();
}

}  // namespace Pipeline::Metrics::Centaurz
