/*
 * Connects the "centiloid" command line to CentiloidService. The metric has no arguments of its
 * own, so both registering and reading are left to the shared scale-metric helpers, which have to
 * be used as a pair. The MetricCommand base is given createService to obtain the service.
 */
#include "metrics/centiloid/CentiloidCLIOptions.h"
#include "metrics/centiloid/CentiloidModule.h"
#include "metrics/centiloid/CentiloidService.h"
#include "metrics/shared/MetricArguments.h"
#include "metrics/shared/MetricCommand.h"

namespace Pipeline::Metrics::Centiloid {
namespace {

class CentiloidCLI final : public Shared::MetricCommand<CentiloidCLIOptions, CentiloidService> {
public:
    CentiloidCLI()
        : MetricCommand(CentiloidService::kLabel, "Centiloid quantification pipeline powered by the service/DI stack",
                        &createService)
    {}

    void configureArguments(argparse::ArgumentParser& parser) override { Shared::addScaleMetricArguments(parser); }

protected:
    CentiloidCLIOptions readOptions(const argparse::ArgumentParser& subparser) const override
    {
        // Naming the options type here makes the shared reader return exactly what
        // CentiloidService::executeForImage takes.
        return Shared::readScaleMetricOptions<CentiloidCLIOptions>(subparser);
    }
};

}  // namespace

std::shared_ptr<IMetricCLI> createCLI()
{
    return std::make_shared<CentiloidCLI>();
}

}  // namespace Pipeline::Metrics::Centiloid
