#include "commands/PreparationBatch.h"

#include "app/Version.h"
#include "commands/PreparationCommand.h"
#include "common/Filesystem.h"
#include "common/PathUtils.h"
#include "core/BatchLogging.h"

#include <map>
#include <regex>
#include <stdexcept>

namespace Pipeline::SpatialNormalization::Shared {
namespace {

using Metrics::Shared::BatchInfoContext;
using Metrics::Shared::BatchSummary;

// Checks run before any input is read; false after the refusal line.
bool checkDirectories(const PreparationBatchSettings& settings, const std::filesystem::path& input,
                      const std::filesystem::path& output)
{
    if (!std::filesystem::is_directory(input)) {
        printError(settings.label, "] Input directory does not exist: " + settings.inputPath);
        return false;
    }
    if (!Common::fs::ensureDirectory(output)) {
        printError(settings.label, "] Output path must be a directory: " + settings.outputPath);
        return false;
    }
    if (!Common::fs::isDirectoryEmpty(output)) {
        printError(settings.label, settings.outputNotEmptyText);
        return false;
    }
    return true;
}

// Output paths already written to in this batch, with the input that claimed
// each. Equal base names (a.nii beside a.nii.gz, one file name in two
// sessions of a PET-BIDS tree) would otherwise overwrite each other.
class OutputClaims {
public:
    // Empty when every path is free (and then claims them), else the failure.
    std::string claim(const PreparationBatchItem& item)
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

} // namespace

int runPreparationBatch(const PreparationBatchSettings& settings, const std::string& commandLine)
{
    const std::filesystem::path input = Common::path::fromUtf8(settings.inputPath);
    const std::filesystem::path output = Common::path::fromUtf8(settings.outputPath);
    if (!checkDirectories(settings, input, output)) {
        return 1;
    }
    std::vector<std::filesystem::path> files;
    try {
        files = Common::fs::collectInputNiftiFiles(input, settings.bidsPattern);
    } catch (const std::regex_error& error) {
        printError(settings.label, std::string("] Invalid --bids regex: ") + error.what());
        return 1;
    }
    if (files.empty()) {
        printLine(settings.label, "] No " + std::string(settings.bidsPattern.empty() ? "NIfTI" : "PET-BIDS NIfTI") +
                                      " files found in " + Common::path::toUtf8(input));
        return 0;
    }

    printLine(settings.label,
              "] Starting batch processing of " + std::to_string(files.size()) + " files: " + commandLine);
    BatchInfoContext log =
        Metrics::Shared::openBatchInfo(output, commandLine, SOFTWARE_VERSION, settings.configPath, input);
    BatchSummary summary;
    OutputClaims claims;
    for (const auto& file : files) {
        ++summary.processed;
        PreparationBatchItem item{Common::path::toUtf8(file), Common::path::toUtf8(file.filename()),
                                  settings.outputPaths(file, output)};
        try {
            const std::string collision = claims.claim(item);
            if (!collision.empty()) {
                throw std::runtime_error(collision);
            }
            if (settings.process(item) != 0) {
                throw std::runtime_error(settings.itemFailureMessage);
            }
            ++summary.succeeded;
            printLine(settings.label, "][batch] Processed " + item.name);
            Metrics::Shared::appendSuccessEntry(log, item.name);
        } catch (const std::exception& error) {
            ++summary.failed;
            printError(settings.label, "][batch] Failed " + item.name + ": " + error.what());
            Metrics::Shared::appendFailureEntry(log, item.name, error.what());
        }
    }
    Metrics::Shared::finalizeBatchInfo(log, summary);
    printLine(settings.label, "] Batch complete. Success: " + std::to_string(summary.succeeded) +
                                  ", Failed: " + std::to_string(summary.failed));
    return summary.failed != 0 ? 1 : 0;
}

} // namespace Pipeline::SpatialNormalization::Shared
