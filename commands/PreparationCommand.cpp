/*
 * Prints the labelled console lines, checks what a run may overwrite and turns exceptions from the
 * image work into an exit code. For a single image, prepareSingleOutput chains the checks:
 * runReads collects the files the run reads, allowOutputs compares them with the planned output
 * and debug images, and only then does prepareOutputParent create folders. The checks that return
 * bool print their refusal through the label, while requireSingleVolume throws, so its call needs
 * runGuarded or another catch around it to end in a printed line.
 */
#include "commands/PreparationCommand.h"

#include "app/BaseArgumentReader.h"
#include "app/CLIOptions.h"
#include "common/Filesystem.h"
#include "common/GridSize.h"
#include "common/NiftiFileInfo.h"
#include "common/RunFile.h"
#include "common/UserMessage.h"
#include "core/BatchLogging.h"
#include "normalization/DebugImagePath.h"

#include <argparse/argparse.hpp>

#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace Pipeline::SpatialNormalization::Shared {

void printLine(const std::string& label, const std::string& text)
{
    std::cout << '[' << label << Common::errors::escapeControlCharacters(text) << std::endl;
}

void printError(const std::string& label, const std::string& text)
{
    std::cerr << '[' << label << Common::errors::escapeControlCharacters(text) << std::endl;
}

void printStarting(const std::string& label, const std::string& commandLine)
{
    printLine(label, "] Starting processing: " + commandLine);
}

FailureText failureNaming(std::vector<std::string> names)
{
    // The closure owns its copy of the names, so the returned function stays usable after the
    // caller's strings are gone.
    return [names = std::move(names)](const std::exception& error) {
        return Common::errors::failureLine(Common::errors::userText(error), names);
    };
}

void readBaseOptions(const argparse::ArgumentParser& parser, BaseCommandOptions& options)
{
    readBaseArguments(parser, options);
}

bool isBatchMode(const BaseCommandOptions& options)
{
    return options.batch || !options.bidsPattern.empty();
}

bool prepareOutputParent(const std::string& label, const std::string& outputPath)
{
    return Common::fs::prepareFolderOf(label, outputPath, "] Failed to prepare output directory: " + outputPath);
}

bool prepareSingleOutput(const std::string& label, const BaseCommandOptions& options,
                         const DebugImagePath::Steps& debugSteps)
{
    // The && fixes the order: a refused output returns before any directory is created.
    return allowOutputs(label, options, runReads(options), {{"output path", options.outputPath, true}}, debugSteps) &&
           prepareOutputParent(label, options.outputPath);
}

ReadFiles runReads(const BaseCommandOptions& options, std::vector<Common::fs::RunFile> named)
{
    auto files = Common::fs::namedInputs(options.inputPath, options.configPath);
    files.insert(files.end(), named.begin(), named.end());
    return ReadFiles(std::move(files), options.configPath);
}

bool allowOutputs(const std::string& label, const BaseCommandOptions& options, const ReadFiles& reads,
                  std::vector<Common::fs::RunFile> outputs, const DebugImagePath::Steps& debugSteps)
{
    return reads.allowOutputs(
        label, DebugImagePath::withDebugImages(options.debugBasePath, debugSteps, reads.files(), std::move(outputs)));
}

void requireSingleVolume(const std::string& inputPath)
{
    const auto info = Common::nifti::inspectNiftiFile(inputPath);
    // An image with two axes stops here with "Input image is 2-D", before its volumes are counted.
    if (info.dimensionCount < 3) {
        throw std::runtime_error("Input image is " + std::to_string(info.dimensionCount) +
                                 "-D; a 3-D PET image is required: " + inputPath);
    }
    const auto volumes = Common::nifti::volumeCount(info);
    // The test is on the number of volumes, not of axes, so a file with a fourth axis that counts
    // as one volume passes.
    if (volumes > 1) {
        throw std::runtime_error("Input image is 4-D with " + std::to_string(volumes) +
                                 " volumes; a 3-D PET image is required: " + inputPath);
    }
    Common::grid::requireSupportedFieldOfFile(info, inputPath);
}

int runGuarded(const std::string& label, const std::function<void()>& work, const FailureText& failureText)
{
    // Only std::exception and its subclasses become a 1; anything else thrown by the work passes
    // on to the caller.
    try {
        work();
    } catch (const std::exception& error) {
        // An empty std::function tests false, so a call without failureText gets the default line
        // instead of std::bad_function_call.
        printError(label, "] Processing failed: " +
                              (failureText ? failureText(error)
                                           : Common::errors::failureLine(Common::errors::userText(error))));
        return 1;
    }
    return 0;
}

}  // namespace Pipeline::SpatialNormalization::Shared
