#pragma once

#include <string>

namespace argparse {
class ArgumentParser;
}

namespace Pipeline::SpatialNormalization {

// A preparation subcommand; same operations as a metric command, but a
// separate family of modules with its own catalog.
class ISpatialNormalizationCLI {
public:
    virtual ~ISpatialNormalizationCLI() = default;
    virtual std::string getSubcommandName() const = 0;
    virtual std::string getDescription() const = 0;
    virtual void configureArguments(argparse::ArgumentParser& parser) = 0;
    virtual int execute(const argparse::ArgumentParser& subparser, const std::string& commandLine) = 0;
};

}  // namespace Pipeline::SpatialNormalization
