#pragma once

#include "metrics/shared/MetricArguments.h"
#include "metrics/shared/MetricCommand.h"

namespace Pipeline::Metrics::Shared {

// The command of a module that fits the normalized image to configured
// templates over one image or whole studies: the base options and
// --skip-normalization, nothing of its own.
template <typename Options, typename Service>
class TemplateMetricCommand : public MetricCommand<Options, Service> {
public:
    using MetricCommand<Options, Service>::MetricCommand;

    void configureArguments(argparse::ArgumentParser& parser) override { addTemplateMetricArguments(parser); }

protected:
    Options readOptions(const argparse::ArgumentParser& subparser) const override
    {
        return readTemplateMetricOptions<Options>(subparser);
    }
};

}  // namespace Pipeline::Metrics::Shared
