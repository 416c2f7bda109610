/*
 * Binds this metric's option record and service to the shared template command, which receives the
 * label, the description and the service factory. createCLI hands the command out as an
 * IMetricCLI, so callers need not know the class.
 */
#include "metrics/abetaindex/AbetaIndexCLIOptions.h"
#include "metrics/abetaindex/AbetaIndexModule.h"
#include "metrics/abetaindex/AbetaIndexService.h"
#include "metrics/shared/TemplateMetricCommand.h"

namespace Pipeline::Metrics::AbetaIndex {
namespace {

class AbetaIndexCLI final : public Shared::TemplateMetricCommand<AbetaIndexCLIOptions, AbetaIndexService> {
public:
    AbetaIndexCLI()
        : TemplateMetricCommand(AbetaIndexService::kLabel, "AbetaIndex estimation using AV45 mean/PC1/PC2 templates",
                                &createService)
    {}
};

}  // namespace

std::shared_ptr<IMetricCLI> createCLI()
{
    return std::make_shared<AbetaIndexCLI>();
}

}  // namespace Pipeline::Metrics::AbetaIndex
