#include "core/MetricsCLI.h"

#include "app/MetricModuleCatalog.h"
#include "core/IMetricCLI.h"
#include "core/MetricRegistry.h"

#include <algorithm>
#include <iostream>

namespace Pipeline::Metrics {

std::vector<std::string> listMetricNames()
{
    MetricRegistry registry;
    registerAllMetricModules(registry);
    return registry.listMetricNames();
}

} // namespace Pipeline::Metrics

namespace Pipeline::Metrics::List {
namespace {

class MetricsCLI : public IMetricCLI {
public:
    std::string getSubcommandName() const override { return "metrics"; }
    std::string getDescription() const override { return "List the registered metric modules"; }
    void configureArguments(argparse::ArgumentParser&) override {}

    int execute(const argparse::ArgumentParser&, const std::string&) override
    {
        auto names = listMetricNames();
        if (names.empty()) {
            std::cout << "No registered metrics available." << std::endl;
            return 0;
        }
        std::sort(names.begin(), names.end());
        std::cout << "Available metrics:" << std::endl;
        for (const auto& name : names) {
            std::cout << "  " << name << std::endl;
        }
        return 0;
    }
};

} // namespace

std::shared_ptr<IMetricCLI> createCLI()
{
    return std::make_shared<MetricsCLI>();
}

void registerModule(MetricRegistry& registry)
{
    registry.registerModule({"metrics", false, &createCLI});
}

} // namespace Pipeline::Metrics::List
