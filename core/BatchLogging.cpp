/*
 * Keeps the two records of a batch run: a line-by-line log and a CSV table of metric results. The
 * log is opened once, gets a line per success or failure and ends with the totals; each line is
 * flushed as it is written. The table is held in memory and the whole file is replaced each time
 * rows are added, with columns widened as new keys turn up. The two differ on failure: a log that
 * did not open is skipped silently, while a table that cannot be saved raises an exception.
 */
#include "core/BatchLogging.h"

#include "common/PathUtils.h"
#include "common/UserMessage.h"
#include "core/AtomicFile.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>

namespace Pipeline::Metrics::Shared {

namespace {

const char* const kFilenameColumn = "Filename";
const char* const kMetricColumn = "Metric";
const char* const kSuvrColumn = "SUVr";
// Extra columns sit between Metric and SUVr, so SUVr is at index 2 plus the number of extras and
// moves right as they grow.
constexpr std::size_t kFirstExtraColumn = 2;

std::string currentTimeString()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    std::ostringstream text;
    text << std::put_time(&local, "%Y-%m-%d %H:%M:%S");
    return text.str();
}

}  // namespace

namespace {

// The classic locale keeps the decimal point a "." whatever the global locale, which a
// comma-separated file depends on. The precision counts significant digits: 0.1 at 17 gives
// "0.10000000000000001".
std::string formatNumber(double value, int precision)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::setprecision(precision) << value;
    return text.str();
}

// A key in `values` that matches a fixed heading gets no extra column, so the SUVr cell comes from
// `result.value` alone.
bool isFixedColumn(const std::string& key)
{
    return key == kFilenameColumn || key == kMetricColumn || key == kSuvrColumn;
}

// Adds a column for every key not yet in the table, keeping the extra
// columns in byte-wise order; earlier rows get empty cells there.
void widenColumns(CsvDocument& document, std::vector<std::string>& extraColumns,
                  const std::vector<Pipeline::Metrics::MetricResult>& results)
{
    for (const auto& result : results) {
        for (const auto& entry : result.values) {
            const std::string& key = entry.first;
            if (isFixedColumn(key)) {
                continue;
            }
            const auto place = std::lower_bound(extraColumns.begin(), extraColumns.end(), key);
            if (place != extraColumns.end() && *place == key) {
                continue;
            }
            // The index must be taken before the insert, which may invalidate `place`. With extras
            // A and C, key B gets index 1 and goes in at document column 3, which moves C to 4 and
            // SUVr to 5.
            const auto index = static_cast<std::size_t>(place - extraColumns.begin());
            extraColumns.insert(place, key);
            document.insertColumn(kFirstExtraColumn + index, key);
        }
    }
}

// widenColumns must have run for this result first, because a key without a column is dropped here
// without notice. An extra column the result has no value for is left unset.
void addRow(CsvDocument& document, const std::vector<std::string>& extraColumns, const std::string& fileName,
            const Pipeline::Metrics::MetricResult& result)
{
    const std::size_t row = document.appendRow();
    document.setCell(row, 0, fileName);
    document.setCell(row, 1, result.name);
    for (std::size_t i = 0; i < extraColumns.size(); ++i) {
        const auto found = result.values.find(extraColumns[i]);
        if (found != result.values.end()) {
            document.setCell(row, kFirstExtraColumn + i, formatNumber(static_cast<double>(found->second), 9));
        }
    }
    document.setCell(row, kFirstExtraColumn + extraColumns.size(), formatNumber(result.value, 17));
}

template <typename... Pieces>
void writeLogLine(BatchInfoContext& context, const Pieces&... pieces)
{
    if (!context.stream.is_open()) {
        return;
    }
    (context.stream << ... << pieces) << '\n';
    // Flushing after each line keeps the finished entries in the file if the process ends
    // abruptly.
    context.stream.flush();
}

}  // namespace

std::string entryFailureText(const std::string& error, const std::string& name, const std::string& inputDirectory)
{
    return Common::errors::failureLine(error, {inputDirectory, name});
}

// Truncates any earlier log in the directory. If the file cannot be opened, the returned context
// still works, with its log calls doing nothing.
BatchInfoContext openBatchInfo(const std::filesystem::path& outputDirectory, const std::string& commandLine,
                               const std::string& softwareVersion, const std::string& configPath,
                               const std::filesystem::path& inputDirectory)
{
    BatchInfoContext context;
    const std::filesystem::path logPath = outputDirectory / kBatchInfoFileName;
    context.stream.open(logPath, std::ios::out | std::ios::trunc);
    if (!context.stream.is_open()) {
        std::cerr << "Cannot open batch log: " << escapeControlCharacters(Common::path::toUtf8(logPath)) << std::endl;
        return context;
    }
    writeLogLine(context, "Software Version: ", softwareVersion);
    // Stored unescaped, since entryFailureText needs the directory itself; escaping is applied
    // only when the header line is written.
    context.inputDirectory = Common::path::toUtf8(inputDirectory);
    writeLogLine(context, "Command: ", escapeControlCharacters(commandLine));
    writeLogLine(context, "Start Time: ", currentTimeString());
    writeLogLine(context, "Config Path: ", escapeControlCharacters(configPath));
    writeLogLine(context, "Input Directory: ", escapeControlCharacters(context.inputDirectory));
    writeLogLine(context, "Output Directory: ", escapeControlCharacters(Common::path::toUtf8(outputDirectory)));
    return context;
}

void appendSuccessEntry(BatchInfoContext& context, const std::string& name)
{
    writeLogLine(context, "Succeeded: ", escapeControlCharacters(name));
}

void appendFailureEntry(BatchInfoContext& context, const std::string& name, const std::string& error)
{
    writeLogLine(context, "Failed: ", escapeControlCharacters(name), " - ",
                 entryFailureText(error, name, context.inputDirectory));
}

void finalizeBatchInfo(BatchInfoContext& context, const BatchSummary& summary)
{
    writeLogLine(context, "End Time: ", currentTimeString());
    writeLogLine(context, "Processed: ", summary.processed, ", Succeeded: ", summary.succeeded,
                 ", Failed: ", summary.failed);
}

// Touches no file. The results file is first written by appendCsvRows, so a batch without results
// leaves an earlier one as it was.
CsvContext openCsv(const std::filesystem::path& outputDirectory)
{
    CsvContext context;
    context.csvPath = outputDirectory / kResultsFileName;
    context.document = std::make_unique<CsvDocument>();
    return context;
}

void appendCsvRows(CsvContext& context, const std::string& fileName,
                   const std::vector<Pipeline::Metrics::MetricResult>& results)
{
    if (!context.document || results.empty()) {
        return;
    }
    // Work on a copy so that a failed save leaves no trace of these rows.
    CsvDocument document =
        context.headerWritten ? *context.document : CsvDocument({kFilenameColumn, kMetricColumn, kSuvrColumn});
    // Until a first save has succeeded, each call starts from a fresh three-column table and no
    // extras.
    std::vector<std::string> extraColumns = context.headerWritten ? context.extraColumns : std::vector<std::string>();
    widenColumns(document, extraColumns, results);
    for (const auto& result : results) {
        addRow(document, extraColumns, fileName, result);
    }

    // Throws if the file cannot be replaced. The context is updated only after this point, so it
    // keeps matching the last table saved.
    replaceFileContents(context.csvPath, document.toString());

    // The row count has to be read before the document is moved from.
    context.nextRow = document.rowCount();
    *context.document = std::move(document);
    context.extraColumns = std::move(extraColumns);
    context.headerWritten = true;
}

}  // namespace Pipeline::Metrics::Shared
