/*
 * Defines the metric's command: arguments and option reading come from the helpers shared by the
 * scale metrics, and the base command gets the label, description and service factory. createCLI
 * returns it as an IMetricCLI.
 */
#include "metrics/centaur/CenTauRCLIOptions.h"
#include "metrics/centaur/CenTauRModule.h"
#include "metrics/centaur/CenTauRService.h"
#include "metrics/shared/MetricArguments.h"
#include "metrics/shared/MetricCommand.h"

namespace Pipeline::Metrics::Centaur {
namespace {

class CenTauRCLI final : public Shared::MetricCommand<CenTauRCLIOptions, CenTauRService> {
public:
    CenTauRCLI()
        : MetricCommand(CenTauRService::kLabel, "Prototype CenTauR pipeline built with service/DI refactor",
                        &createService)
    {}

    void configureArguments(argparse::ArgumentParser& parser) override { Shared::addScaleMetricArguments(parser); }

protected:
    CenTauRCLIOptions readOptions(const argparse::ArgumentParser& subparser) const override
    {
        // Reads back what addScaleMetricArguments declared, so the two helpers must be used as a
        // pair.
        return Shared::readScaleMetricOptions<CenTauRCLIOptions>(subparser);
    }
};

}  // namespace

std::shared_ptr<IMetricCLI> createCLI()
{
    return std::make_shared<CenTauRCLI>();
}

}  // namespace Pipeline::Metrics::Centaur
