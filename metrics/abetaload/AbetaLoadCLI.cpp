#include "metrics/abetaload/AbetaLoadCLIOptions.h"
#include "metrics/abetaload/AbetaLoadModule.h"
#include "metrics/abetaload/AbetaLoadService.h"
#include "metrics/shared/MetricArguments.h"
#include "metrics/shared/MetricCommand.h"

namespace Pipeline {
namespace Metrics {
namespace AbetaLoad {
namespace {

class AbetaLoadCLI final : public Shared::MetricCommand<AbetaLoadCLIOptions, AbetaLoadService> {
public:
    AbetaLoadCLI()
        : MetricCommand(AbetaLoadService::kLabel, "AbetaLoad estimation using NS/K decomposition", &createService)
    {
    }

    void configureArguments(argparse::ArgumentParser& parser) override { Shared::addTemplateMetricArguments(parser); }

protected:
    AbetaLoadCLIOptions readOptions(const argparse::ArgumentParser& subparser) const override
    {
        return Shared::readTemplateMetricOptions<AbetaLoadCLIOptions>(subparser);
    }
};

}  // namespace

std::shared_ptr<IMetricCLI> createCLI()
{
    return std::make_shared<AbetaLoadCLI>();
}

}  // namespace AbetaLoad
}  // namespace Metrics
}  // namespace Pipeline
