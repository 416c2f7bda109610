#pragma once

#include "common/RunFile.h"
#include "config/ReadFiles.h"
#include "normalization/DebugImagePath.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace argparse {
class ArgumentParser;
}

struct BaseCommandOptions;

// The frame every preparation command runs in: labelled console lines, the
// shared options, the output directory check and the guard around the image
// work.
namespace Pipeline::SpatialNormalization::Shared {

// "[" + label + text on standard output (printLine) or standard error
// (printError), ended and flushed at once so that both streams keep the order
// of events. The text begins with the closing bracket: "] Starting ...". Its
// control characters (a file name may hold any) are escaped as the batch log
// writes them (Common::errors::escapeControlCharacters), so that it stays one
// line and shows what the name holds.
void printLine(const std::string& label, const std::string& text);
void printError(const std::string& label, const std::string& text);

// The "] Starting processing: " line with the command line.
void printStarting(const std::string& label, const std::string& commandLine);

// Reads --input, --output, --config, --debug, --batch and --bids.
void readBaseOptions(const argparse::ArgumentParser& parser, BaseCommandOptions& options);

// --batch, or a non-empty --bids pattern.
bool isBatchMode(const BaseCommandOptions& options);

// Creates the output file's missing parent directories. False, after the
// "] Failed to prepare output directory: " line, when the parent exists and
// is no directory; after the labelled line of Common::fs::prepareOutputFolder
// when it cannot be created.
bool prepareOutputParent(const std::string& label, const std::string& outputPath);

// The output of a run that writes one image and saves the debug images of
// `debugSteps`: false after the refusal line (allowOutputs) when the writer
// cannot take its name or it or a debug image names the input image, the
// configuration file or a file the configuration names, else
// prepareOutputParent.
bool prepareSingleOutput(const std::string& label, const BaseCommandOptions& options,
                         const DebugImagePath::Steps& debugSteps);

// The files a single run reads that no output may replace: the input image,
// the configuration file, the files the configuration names and `named`
// (files given on the command line besides the input).
ReadFiles runReads(const BaseCommandOptions& options, std::vector<Common::fs::RunFile> named = {});

// Whether the run may write `outputs` and the debug images of `debugSteps`
// it saves under options.debugBasePath (empty: none): false after the "]
// Processing failed: " line when one of them would replace one of `reads` or
// another output, or has a name the writer cannot take.
bool allowOutputs(const std::string& label, const BaseCommandOptions& options, const ReadFiles& reads,
                  std::vector<Common::fs::RunFile> outputs, const DebugImagePath::Steps& debugSteps);

// Refuses an input of fewer than three axes, or one that holds more than one
// volume (a dynamic PET), which the image reader would otherwise silently cut
// to its first frame, or whose field of view is larger than the commands that
// take one volume lay their grids over (Common::grid::requireSupportedField).
// Files that cannot be read as NIfTI raise with a message naming the path.
void requireSingleVolume(const std::string& inputPath);

// The text of a failure after "] Processing failed: ".
using FailureText = std::function<std::string(const std::exception& error)>;

// The failure text of a run on the files `names` (its input and output), as
// the batch log writes failures: Common::errors::failureLine of the user's
// text of the failure, where a quoted name reads as it does elsewhere.
FailureText failureNaming(std::vector<std::string> names);

// Runs the image work: 0 when it returns, 1 after the "] Processing failed: "
// line when it throws a std::exception, with `failureText`'s text of it, or
// by default Common::errors::failureLine's.
int runGuarded(const std::string& label, const std::function<void()>& work, const FailureText& failureText = {});

}  // namespace Pipeline::SpatialNormalization::Shared
