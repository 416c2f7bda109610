#pragma once

#include <string>

namespace argparse {
class ArgumentParser;
}

namespace Pipeline::Metrics {

// A metric subcommand: declares its options on its own subparser and runs
// with the parsed result; the returned integer is the process exit code.
class IMetricCLI {
public:
    virtual ~IMetricCLI() = default;
    virtual std::string getSubcommandName() const = 0;
    virtual std::string getDescription() const = 0;
    virtual void configureArguments(argparse::ArgumentParser& parser) = 0;
    virtual int execute(const argparse::ArgumentParser& subparser, const std::string& commandLine) = 0;
};

}  // namespace Pipeline::Metrics
