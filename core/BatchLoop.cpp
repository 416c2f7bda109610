#include "core/BatchLoop.h"

#include "common/Filesystem.h"
#include "common/PathUtils.h"
#include "common/ProcessMemory.h"
#include "common/UserMessage.h"
#include "core/BatchLogging.h"
#include "core/DirectoryLock.h"
#include "core/StandardOutput.h"
#include "core/Version.h"
#include "normalization/DebugImagePath.h"

#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>

namespace Pipeline::Metrics::Shared {
namespace {

using Console::writeLine;

// Output paths already written to in this batch, with the input that claimed
// each. Equal base names (a.nii beside a.nii.gz, one file name in two
// sessions of a PET-BIDS tree) would otherwise overwrite each other.
class OutputClaims {
public:
    // Empty when every path is free (and then claims them), else the failure.
    std::string claim(const BatchLoopItem& item)
    {
        for (const auto& path : item.outputPaths) {
            const auto owner = owners.find(path);
            if (owner != owners.end()) {
                return "Output path " + path + " of " + item.inputPath + " is already used by " + owner->second;
            }
        }
        for (const auto& path : item.outputPaths) {
            owners.emplace(path, item.inputPath);
        }
        return {};
    }

private:
    std::map<std::string, std::string> owners;
};

// The failure of an input one of whose outputs or debug images is the same
// image as an input of the batch (its own or another's) or a file every run
// reads, which it would replace, or a debug image that is one of the input's
// outputs; empty when none is. Only an existing file can be an input, so a new
// output costs one look-up.
std::string inputOverwrite(const BatchLoopItem& item, const std::vector<std::filesystem::path>& inputs,
                           const std::vector<Common::fs::RunFile>& readFiles, const std::string& debugPrefix,
                           const DebugImagePath::Steps& debugSteps)
{
    std::vector<Common::fs::RunFile> written;
    for (const auto& path : item.outputPaths) {
        written.push_back({"Output path", path});
    }
    if (!debugPrefix.empty()) {
        std::vector<Common::fs::RunFile> files = readFiles;
        for (const auto& input : inputs) {
            files.push_back({"input file", Common::path::toUtf8(input)});
        }
        files.insert(files.end(), written.begin(), written.end());
        for (auto image : DebugImagePath::outputsOver(debugPrefix, debugSteps, files)) {
            image.role = "Debug image path";
            written.push_back(image);
        }
    }
    const std::vector<Common::fs::RunFile> outputs(written.begin(), written.begin() + item.outputPaths.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::string& path = written[i].path;
        const std::string start = written[i].role + " " + path + " of " + item.inputPath;
        if (const Common::fs::RunFile* read = Common::fs::sameImageIn(written[i], readFiles)) {
            return start + " must differ from the " + read->role + ": " + read->path;
        }
        if (i >= outputs.size()) {
            if (const Common::fs::RunFile* output = Common::fs::sameImageIn(written[i], outputs)) {
                return start + " must differ from the output path: " + output->path;
            }
        }
        std::error_code unknown;
        if (!std::filesystem::exists(Common::path::fromUtf8(path), unknown) && !unknown) {
            continue;
        }
        for (const auto& input : inputs) {
            const std::string inputPath = Common::path::toUtf8(input);
            if (written[i].scratch ? Common::fs::movedIntoPlaceChanges(path, inputPath)
                                   : Common::fs::sameFile(path, inputPath)) {
                return start + " would overwrite the input file " + inputPath;
            }
        }
    }
    return {};
}

// The files the batch itself writes into the output directory.
std::vector<Common::fs::RunFile> batchFiles(const BatchLoopSettings& settings, const std::filesystem::path& output)
{
    std::vector<Common::fs::RunFile> files{{"batch log path", Common::path::toUtf8(output / kBatchInfoFileName)}};
    if (settings.resultsTable) {
        files.push_back({"results table path", Common::path::toUtf8(output / kResultsFileName)});
    }
    return files;
}

// Checks run before any input is read; false after the refusal line. The
// lock on the output directory is taken before its emptiness is checked, so
// that a second run into the same directory fails at once instead of mixing
// its files with the first run's.
bool checkDirectories(const BatchLoopSettings& settings, const std::string& prefix, const std::filesystem::path& input,
                      const std::filesystem::path& output, std::unique_ptr<DirectoryLock>& lock)
{
    if (!std::filesystem::is_directory(input)) {
        writeLine(std::cerr, prefix, "] Input directory does not exist: ", settings.inputPath);
        return false;
    }
    if (!Common::fs::prepareOutputFolder(settings.label, output,
                                         "] Output path must be a directory: " + settings.outputPath)) {
        return false;
    }
    lock = std::make_unique<DirectoryLock>(output);
    if (!lock->held()) {
        if (lock->error() == std::errc::resource_unavailable_try_again) {
            writeLine(std::cerr, prefix, "] Output directory is in use by another run: ", settings.outputPath);
        } else {
            writeLine(std::cerr, prefix, "] Cannot lock the output directory: ", settings.outputPath, " (",
                      lock->error().message(), ")");
        }
        return false;
    }
    if (!settings.outputNotEmptyText.empty() && !Common::fs::isDirectoryEmpty(output)) {
        writeLine(std::cerr, prefix, settings.outputNotEmptyText);
        return false;
    }
    return true;
}

}  // namespace

int runBatchLoop(const BatchLoopSettings& settings, const ReadFiles& reads, const std::string& commandLine)
{
    const std::string prefix = "[" + settings.label;
    const std::filesystem::path input = Common::path::fromUtf8(settings.inputPath);
    const std::filesystem::path output = Common::path::fromUtf8(settings.outputPath);
    if (!reads.allowOutputs(settings.label, batchFiles(settings, output))) {
        return 1;
    }
    std::unique_ptr<DirectoryLock> lock;
    if (!checkDirectories(settings, prefix, input, output, lock)) {
        return 1;
    }
    std::vector<std::filesystem::path> files;
    try {
        files = Common::fs::collectInputNiftiFiles(input, settings.bidsPattern);
    } catch (const std::regex_error& error) {
        writeLine(std::cerr, prefix, "] Invalid --bids regex: ", error.what());
        return 1;
    }
    if (files.empty()) {
        writeLine(std::cout, prefix, "] No ", settings.bidsPattern.empty() ? "NIfTI" : "PET-BIDS NIfTI",
                  " files found in ", Common::path::toUtf8(input));
        return 0;
    }

    writeLine(std::cout, prefix, "] Starting batch processing of ", files.size(), " files: ", commandLine);
    BatchInfoContext log = openBatchInfo(output, commandLine, SOFTWARE_VERSION, settings.configPath, input);
    BatchSummary summary;
    OutputClaims claims;
    for (const auto& file : files) {
        ++summary.processed;
        const BatchLoopItem item{Common::path::toUtf8(file), Common::path::toUtf8(file.filename()),
                                 settings.outputPaths(file, output)};
        std::string collision = inputOverwrite(
            item, files, reads.files(), settings.debugImages ? settings.debugImages(item) : "", settings.debugSteps);
        if (collision.empty()) {
            collision = claims.claim(item);
        }
        if (collision.empty() && settings.prepare) {
            settings.prepare(item);
        }
        try {
            if (!collision.empty()) {
                throw std::runtime_error(collision);
            }
            settings.process(item);
            writeLine(std::cout, prefix, "][batch] Processed ", item.name);
            if (settings.commit) {
                settings.commit(item);
            }
            appendSuccessEntry(log, item.name);
            ++summary.succeeded;
        } catch (const std::exception& error) {
            ++summary.failed;
            writeLine(std::cerr, prefix, "][batch] Failed ", item.name, ": ",
                      entryFailureText(Common::errors::userText(error), item.name, Common::path::toUtf8(input)));
            appendFailureEntry(log, item.name, Common::errors::userText(error));
        }
        Common::memory::returnFreedBuffers();
    }
    finalizeBatchInfo(log, summary);
    writeLine(std::cout, prefix, "] Batch complete. Success: ", summary.succeeded, ", Failed: ", summary.failed);
    return summary.failed != 0 ? 1 : 0;
}

}  // namespace Pipeline::Metrics::Shared
