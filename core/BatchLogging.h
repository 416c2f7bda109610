#pragma once

#include "common/UserMessage.h"
#include "core/BatchInfoContext.h"
#include "core/BatchSummary.h"
#include "core/CsvContext.h"
#include "core/MetricResult.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Pipeline::Metrics::Shared {

// The files a batch writes into its output directory besides its images.
inline constexpr const char* kBatchInfoFileName = "batch_info.txt";
inline constexpr const char* kResultsFileName = "results.csv";

// How the log and the console write names and messages that hold control
// characters.
using Common::errors::escapeControlCharacters;

// The failure message `error` of the batch entry `name`, as the log and the
// console show it: on one line, control characters escaped, and where it
// quotes the entry's name or the input directory, those reading as in the
// name and the log's header.
std::string entryFailureText(const std::string& error, const std::string& name, const std::string& inputDirectory);

// The batch log "batch_info.txt": opened (and any earlier one replaced) before
// the first input, one line per input, end lines after the last. Written and
// flushed line by line; it never raises. A log that cannot be opened is
// reported on standard error and every writer then does nothing. Control
// characters in names, paths, the command line and messages are written as
// escapes ("\n", "\t", "\r", "\x1b"), so that every entry stays one line;
// everything else, backslashes and UTF-8 included, is written as it is.
BatchInfoContext openBatchInfo(const std::filesystem::path& outputDirectory, const std::string& commandLine,
                               const std::string& softwareVersion, const std::string& configPath,
                               const std::filesystem::path& inputDirectory);
void appendSuccessEntry(BatchInfoContext& context, const std::string& name);
// A message spanning several lines is written on one; where it quotes the
// entry's name or the input directory, those read as in the name and header.
void appendFailureEntry(BatchInfoContext& context, const std::string& name, const std::string& error);
void finalizeBatchInfo(BatchInfoContext& context, const BatchSummary& summary);

// The results table "results.csv" of the output directory; nothing is read or
// written yet.
CsvContext openCsv(const std::filesystem::path& outputDirectory);

// Adds one row per result and rewrites the table whole, replacing the file
// only once the new one is complete. Columns: "Filename", "Metric", every
// further key seen so far in byte-wise order, "SUVr". When the file cannot be
// written, std::ios_base::failure is raised and neither the table in memory
// nor the file on disk changes.
void appendCsvRows(CsvContext& context, const std::string& fileName,
                   const std::vector<Pipeline::Metrics::MetricResult>& results);

}  // namespace Pipeline::Metrics::Shared
