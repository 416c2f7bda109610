/*
 * Provides the subcommand that prints the metric names, one per line and sorted. It keeps a name
 * source rather than a list and asks it only when the command runs, so names registered after the
 * command was created can still appear. An empty list is a normal outcome with exit code 0; only a
 * failed standard output gives 1.
 */
#include "core/MetricsCLI.h"

#include "core/IMetricCLI.h"
#include "core/MetricRegistry.h"
#include "core/StandardOutput.h"

#include <algorithm>
#include <iostream>
#include <utility>

namespace Pipeline::Metrics::List {
namespace {

class MetricsCLI : public IMetricCLI {
public:
    explicit MetricsCLI(MetricNameSource names) : listMetricNames(std::move(names)) {}

    std::string getSubcommandName() const override { return "metrics"; }
    std::string getDescription() const override { return "List the registered metric modules"; }
    void configureArguments(argparse::ArgumentParser&) override {}

    int execute(const argparse::ArgumentParser&, const std::string&) override
    {
        auto names = listMetricNames();
        if (names.empty()) {
            std::cout << "No registered metrics available." << std::endl;
        } else {
            // Sorts the vector the source returned by value, so the registration order itself is
            // not touched.
            std::sort(names.begin(), names.end());
            std::cout << "Available metrics:" << std::endl;
            for (const auto& name : names) {
                std::cout << "  " << name << std::endl;
            }
        }
        // The listing is the command's only result.
        if (Console::standardOutputFailed()) {
            std::cerr << "[metrics] " << Console::kStandardOutputLost << std::endl;
            return 1;
        }
        return 0;
    }

private:
    MetricNameSource listMetricNames;
};

}  // namespace

std::shared_ptr<IMetricCLI> createCLI(MetricNameSource names)
{
    return std::make_shared<MetricsCLI>(std::move(names));
}

void registerModule(MetricRegistry& registry, MetricNameSource names)
{
    // The factory keeps its own copy of the source and passes on a copy per call, so it can create
    // more than one command.
    registry.registerModule({"metrics", false, [names] { return createCLI(names); }});
}

}  // namespace Pipeline::Metrics::List
