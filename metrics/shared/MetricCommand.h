#pragma once

#include "config/IConfiguration.h"
#include "core/Bootstrap.h"
#include "core/IMetricCLI.h"

#include <memory>
#include <string>
#include <utility>

namespace Pipeline::Metrics::Shared {

// The command object of a metric module: it declares the module's options,
// reads them into the module's record, builds the service container and the
// module service and runs it. Failures before the run reach `main`.
template <typename Options, typename Service>
class MetricCommand : public IMetricCLI {
public:
    using ServiceFactory = std::shared_ptr<Service> (*)(ServiceContainer&);

    MetricCommand(std::string name_, std::string description_, ServiceFactory factory_)
        : name(std::move(name_)), description(std::move(description_)), factory(factory_)
    {}

    std::string getSubcommandName() const override { return name; }
    std::string getDescription() const override { return description; }

    int execute(const argparse::ArgumentParser& subparser, const std::string& commandLine) override
    {
        const Options options = readOptions(subparser);
        BootstrapOptions bootstrap;
        bootstrap.configPath = options.configPath;
        bootstrap.debug = options.debug;
        bootstrap.label = name;
        const std::shared_ptr<ServiceContainer> container = buildCoreContainer(bootstrap);
        const std::shared_ptr<Service> service = factory(*container);
        return service->run(options, commandLine, *container->resolve<IConfiguration>());
    }

protected:
    virtual Options readOptions(const argparse::ArgumentParser& subparser) const = 0;

private:
    std::string name;
    std::string description;
    ServiceFactory factory;
};

}  // namespace Pipeline::Metrics::Shared
