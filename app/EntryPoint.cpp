/*
 * Turns the command line into one module call and one exit code. Each module declares its
 * arguments on its own subparser, the subparsers hang on a root parser, and after the parse the
 * module whose subcommand was used runs with its subparser and the joined command line. Exceptions
 * from parser setup, parsing or execution climb to runMain, which prints them and returns 1.
 */
#include "app/EntryPoint.h"

#include "app/MetricModuleCatalog.h"
#include "app/PreparationModuleCatalog.h"
#include "common/NiftiIO.h"
#include "common/ProcessMemory.h"
#include "common/UserMessage.h"
#include "core/IMetricCLI.h"
#include "core/ISpatialNormalizationCLI.h"
#include "core/Version.h"

#include <argparse/argparse.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace Pipeline {
namespace {

// One family of command modules with their subparsers, index-aligned.
template <typename Module>
struct ModuleSet {
    // Entry i of the three vectors belongs to one module; dispatch relies on this, so they must
    // grow together and in the same order.
    std::vector<std::shared_ptr<Module>> modules;
    std::vector<std::unique_ptr<argparse::ArgumentParser>> subparsers;
    std::vector<std::string> names;

    void attach(argparse::ArgumentParser& root, std::vector<std::shared_ptr<Module>> built)
    {
        modules = std::move(built);
        for (const auto& module : modules) {
            auto subparser = std::make_unique<argparse::ArgumentParser>(module->getSubcommandName(), "1.0");
            subparser->add_description(module->getDescription());
            module->configureArguments(*subparser);
            // The root parser keeps a reference to the subparser, not a copy. Heap ownership keeps
            // that address valid when the vector grows and when the pointer is moved below.
            root.add_subparser(*subparser);
            names.push_back(module->getSubcommandName());
            subparsers.push_back(std::move(subparser));
        }
    }

    // Runs the module whose subcommand was used; false when none was.
    bool dispatch(const argparse::ArgumentParser& root, const std::string& commandLine, int& exitCode) const
    {
        // exitCode is written only on a match, so the caller's initial value survives a false
        // return.
        for (std::size_t i = 0; i < modules.size(); ++i) {
            if (root.is_subcommand_used(names[i])) {
                exitCode = modules[i]->execute(*subparsers[i], commandLine);
                return true;
            }
        }
        return false;
    }
};

std::string joinCommandLine(const std::vector<std::string>& words)
{
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        line += (i == 0 ? "" : " ") + words[i];
    }
    return line;
}

int parseAndDispatch(const std::vector<std::string>& words, const std::string& commandLine)
{
    argparse::ArgumentParser root("RIDIzove", SOFTWARE_VERSION);
    root.add_description("PET image analysis toolkit for quantitative biomarker calculation");

    ModuleSet<Metrics::IMetricCLI> metrics;
    metrics.attach(root, Metrics::buildCLIModules());
    ModuleSet<SpatialNormalization::ISpatialNormalizationCLI> preparation;
    preparation.attach(root, SpatialNormalization::buildCLIModules());

    // An empty argument vector would make the parser read past its end: it
    // simply means that no subcommand was given.
    if (!words.empty()) {
        // Throws on bad arguments; runMain turns that into the error line and exit code 1.
        root.parse_args(words);
        int exitCode = 1;
        // Short-circuit evaluation stops at the first family that ran, so metrics are not tried
        // after a preparation command.
        if (preparation.dispatch(root, commandLine, exitCode) || metrics.dispatch(root, commandLine, exitCode)) {
            return exitCode;
        }
    }
    std::cerr << "No subcommand specified. Use --help for usage information." << std::endl;
    std::cerr << root;
    return 1;
}

}  // namespace

int runMain(int argc, char** argv)
{
    Common::memory::keepFreedBuffersForReuse();
    Common::nifti::ensureNiftiFactory();
    // The program name is word 0, which the parser expects there and does not treat as an
    // argument.
    const std::vector<std::string> words(argv, argv + argc);
    const std::string commandLine = joinCommandLine(words);
    try {
        return parseAndDispatch(words, commandLine);
    } catch (const std::exception& error) {
        std::cerr << "Error: " << Common::errors::failureLine(Common::errors::userText(error)) << std::endl;
        return 1;
    } catch (...) {
        std::cerr << "Error: unknown error" << std::endl;
        return 1;
    }
}

}  // namespace Pipeline
