/*
 * Adapts a preparation command's batch settings to the shared batch loop and builds the failure
 * text for a single item.
 */
#include "commands/PreparationBatch.h"

#include "common/UserMessage.h"
#include "config/ReadFiles.h"
#include "core/BatchLogging.h"

#include <stdexcept>

namespace Pipeline::SpatialNormalization::Shared {

FailureText itemFailureText(const PreparationBatchItem& item, const std::string& inputDirectory)
{
    // The name and directory are captured by copy because the returned function can be called
    // after the item is gone.
    return [name = item.name, inputDirectory](const std::exception& error) {
        return Metrics::Shared::entryFailureText(Common::errors::userText(error), name, inputDirectory);
    };
}

int runPreparationBatch(const PreparationBatchSettings& settings, const std::string& commandLine)
{
    Metrics::Shared::BatchLoopSettings loop;
    loop.label = settings.label;
    loop.inputPath = settings.inputPath;
    loop.outputPath = settings.outputPath;
    loop.configPath = settings.configPath;
    loop.bidsPattern = settings.bidsPattern;
    loop.outputNotEmptyText = settings.outputNotEmptyText;
    loop.outputPaths = settings.outputPaths;
    loop.debugImages = settings.debugImages;
    loop.debugSteps = settings.debugSteps;
    // Settings are captured by reference, which holds because the loop runs before this function
    // returns. A non-zero status becomes an exception, the form in which the loop learns of a
    // failed item: status 1 throws itemFailureMessage, 0 returns normally.
    loop.process = [&settings](const PreparationBatchItem& item) {
        if (settings.process(item) != 0) {
            throw std::runtime_error(settings.itemFailureMessage);
        }
    };
    return Metrics::Shared::runBatchLoop(loop, ReadFiles({}, settings.configPath), commandLine);
}

}  // namespace Pipeline::SpatialNormalization::Shared
