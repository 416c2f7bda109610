/*
 * Binds this metric's option record and service to the shared template command, passing the label,
 * the description and the service factory. createCLI returns the command as an IMetricCLI, which
 * keeps the class private to these lines.
 */
#include "metrics/abetaload/AbetaLoadCLIOptions.h"
#include "metrics/abetaload/AbetaLoadModule.h"
#include "metrics/abetaload/AbetaLoadService.h"
#include "metrics/shared/TemplateMetricCommand.h"

namespace Pipeline::Metrics::AbetaLoad {
namespace {

class AbetaLoadCLI final : public Shared::TemplateMetricCommand<AbetaLoadCLIOptions, AbetaLoadService> {
public:
    AbetaLoadCLI()
        : TemplateMetricCommand(AbetaLoadService::kLabel, "AbetaLoad estimation using NS/K decomposition",
                                &createService)
    {}
};

}  // namespace

std::shared_ptr<IMetricCLI> createCLI()
{
    return std::make_shared<AbetaLoadCLI>();
}

}  // namespace Pipeline::Metrics::AbetaLoad
