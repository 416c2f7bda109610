/*
 * Checks the two files a batch leaves in its output directory, byte for byte. The log,
 * batch_info.txt, is opened, given one line per input and finalized; its lines reach the file at
 * once. The table, results.csv, is saved anew on each append that brings results, because a later
 * key changes the header and the rows already there. A log that cannot be opened is reported and
 * then ignored, whereas a table that cannot be saved throws.
 */
#include "core/BatchLogging.h"

#include "ConsoleCapture.h"
#include "FileText.h"
#include "LogText.h"
#include "support/FileSizeCap.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ios>
#include <limits>
#include <string>
#include <vector>

using Pipeline::Metrics::MetricResult;
using namespace Pipeline::Metrics::Shared;
using RunnerTesting::readFile;
using TestSupport::TemporaryDirectory;

namespace {

const std::string kCommand = "RIDIzove centiloid --input in --output out --batch";

MetricResult centiloid(float fbb, float fbp, float fmm, float nav, float pib, double suvr)
{
    return {"Centiloid", suvr, {{"FBB", fbb}, {"FBP", fbp}, {"FMM", fmm}, {"NAV", nav}, {"PiB", pib}}};
}

// Each inner list becomes one appendCsvRows call under the names in0.nii, in1.nii and so on. The
// number counts empty lists too, and the text is read before the directory goes away.
std::string tableOf(const std::vector<std::vector<MetricResult>>& inputs)
{
    TemporaryDirectory dir;
    CsvContext table = openCsv(dir.path());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        appendCsvRows(table, "in" + std::to_string(i) + ".nii", inputs[i]);
    }
    return readFile(dir.path() / "results.csv");
}

}  // namespace

TEST(BatchLog, WritesHeaderEntriesAndSummaryLineByLine)
{
    TemporaryDirectory dir;
    const auto out = dir.path() / "out";
    std::filesystem::create_directory(out);
    // An older log must be replaced, not appended to: the comparison below covers the whole file
    // from its first byte.
    dir.write("out/batch_info.txt", "an earlier log\n");
    {
        BatchInfoContext log = openBatchInfo(out, kCommand, "4.5.1-alpha", "config.toml", dir.path() / "in");
        appendSuccessEntry(log, "sub-01_pet.nii.gz");
        // The context is still open here. Entries held back in a buffer would be missing from the
        // file, as they would after a run that was cut off.
        EXPECT_EQ(
            RunnerTesting::maskLogTimes(readFile(out / "batch_info.txt")),
            "Software Version: 4.5.1-alpha\nCommand: " + kCommand +
                "\nStart Time: <time>\nConfig Path: config.toml\nInput Directory: " + (dir.path() / "in").string() +
                "\nOutput Directory: " + out.string() + "\nSucceeded: sub-01_pet.nii.gz\n");
        appendFailureEntry(log, "sub-02_pet.nii.gz", "Could not read image");
        finalizeBatchInfo(log, BatchSummary{2, 1, 1});
    }
    const std::string log = RunnerTesting::maskLogTimes(readFile(out / "batch_info.txt"));
    const std::string tail = "Succeeded: sub-01_pet.nii.gz\nFailed: sub-02_pet.nii.gz - Could not read image\n"
                             "End Time: <time>\nProcessed: 2, Succeeded: 1, Failed: 1\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST(BatchLog, FailureMessagesStayOnOneLine)
{
    struct Case {
        std::string message;
        std::string logged;
    };
    // Each run of line breaks becomes one space, and breaks at either end vanish. Spaces of the
    // message itself stay: in the fourth case the two newlines give one space and the two before
    // "indented" remain, three in all.
    const std::vector<Case> cases = {
        {"plain message", "plain message"},
        {"itk::ExceptionObject (0x1)\nLocation: \"unknown\"\nDescription: cannot read\n",
         "itk::ExceptionObject (0x1) Location: \"unknown\" Description: cannot read"},
        {"windows\r\nline\r\n", "windows line"},
        {"\nleading and\n\n  indented", "leading and   indented"},
        {"", ""},
    };
    for (const auto& c : cases) {
        TemporaryDirectory dir;
        {
            BatchInfoContext log = openBatchInfo(dir.path(), "cmd", "v", "c", dir.path());
            appendFailureEntry(log, "a.nii", c.message);
        }
        const std::string log = readFile(dir.path() / "batch_info.txt");
        // Picks out the last line: searching from size - 2 steps over the final newline. For
        // "x\ny\n" it starts at 2, finds the break at 1 and returns "y\n".
        const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
        EXPECT_EQ(last, "Failed: a.nii - " + c.logged + "\n") << c.message;
    }
}

// Control characters in a name are written escaped, so each entry stays one
// line and shows what the name holds; every other name is written as it is.
// A failure message quoting the name shows it the same way, while its own line
// breaks are joined as for any message.
TEST(BatchLog, ControlCharactersInNamesAreEscaped)
{
    struct Case {
        std::string name;
        std::string logged;
    };
    // Tab, newline and carriage return get their letter, other control bytes two hex digits, and
    // bytes from 0x80 up pass unchanged. Backslashes are not escaped, so the last name logs just
    // as one with a real newline there would. The literal with the NUL gives its length, 17, since
    // a plain C string would end after "nul", and it is split after \x07 because the "d" and "e"
    // of "del" would count as hex digits.
    const std::vector<Case> cases = {
        {"plain_pet.nii.gz", "plain_pet.nii.gz"},
        {"line\nbreak.nii", "line\\nbreak.nii"},
        {"tab\tand\rreturn.nii", "tab\\tand\\rreturn.nii"},
        {"colour\x1b[31m.nii", "colour\\x1b[31m.nii"},
        {std::string("nul\0bell\x07"
                     "del\x7f.nii",
                     17),
         "nul\\x00bell\\x07del\\x7f.nii"},
        {"Zürich-Ärger-\xe6\x97\xa5\xe6\x9c\xac.nii", "Zürich-Ärger-\xe6\x97\xa5\xe6\x9c\xac.nii"},
        {"back\\slash.nii", "back\\slash.nii"},
        {"back\\nslash.nii", "back\\nslash.nii"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        TemporaryDirectory dir;
        {
            BatchInfoContext log = openBatchInfo(dir.path(), "cmd", "v", "c", "/data/in");
            appendSuccessEntry(log, c.name);
            // The name's own control characters must be escaped before the message's breaks are
            // joined, or a newline inside the name would turn into a space.
            appendFailureEntry(log, c.name, "Cannot read /data/in/" + c.name + "\n(not a NIfTI file)\n");
        }
        const std::string log = readFile(dir.path() / "batch_info.txt");
        const std::string entries = log.substr(log.find("Succeeded: "));
        EXPECT_EQ(entries, "Succeeded: " + c.logged + "\nFailed: " + c.logged + " - Cannot read /data/in/" + c.logged +
                               " (not a NIfTI file)\n");
    }
}

// The header's paths and command line, and the input directory where a
// failure message quotes it, are written with the same escapes.
TEST(BatchLog, ControlCharactersInTheHeaderAreEscaped)
{
    TemporaryDirectory dir;
    const auto out = dir.path() / "out\nlog";
    std::filesystem::create_directory(out);
    const auto in = dir.path() / "in\tdir";
    {
        // The literal is split because "f" would be taken as a further hex digit of \x1b.
        BatchInfoContext log = openBatchInfo(out, "RIDIzove suvr --input in\tdir --batch", "4.5.1-alpha",
                                             "con\x1b"
                                             "fig.toml",
                                             in);
        appendFailureEntry(log, "a.nii", "Cannot read " + (in / "a.nii").string() + "\nbad header");
    }
    const std::string escapedOut = (dir.path() / "out\\nlog").string();
    const std::string escapedIn = (dir.path() / "in\\tdir").string();
    EXPECT_EQ(RunnerTesting::maskLogTimes(readFile(out / "batch_info.txt")),
              "Software Version: 4.5.1-alpha\nCommand: RIDIzove suvr --input in\\tdir --batch\nStart Time: <time>\n"
              "Config Path: con\\x1bfig.toml\nInput Directory: " +
                  escapedIn + "\nOutput Directory: " + escapedOut + "\nFailed: a.nii - Cannot read " + escapedIn +
                  "/a.nii bad header\n");
}

TEST(BatchLog, LogThatCannotBeOpenedIsReportedAndIgnored)
{
    TemporaryDirectory dir;
    // A directory under the log's name makes opening it fail. The context then comes back with a
    // closed stream, and the three calls after it must do nothing, so the message appears once.
    std::filesystem::create_directory(dir.path() / "batch_info.txt");
    RunnerTesting::ConsoleCapture console;
    BatchInfoContext log = openBatchInfo(dir.path(), "cmd", "v", "c", dir.path());
    appendSuccessEntry(log, "a.nii");
    appendFailureEntry(log, "b.nii", "bad");
    finalizeBatchInfo(log, BatchSummary{2, 1, 1});
    EXPECT_FALSE(log.stream.is_open());
    EXPECT_EQ(console.err(), "Cannot open batch log: " + (dir.path() / "batch_info.txt").string() + "\n");
    EXPECT_EQ(console.out(), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "batch_info.txt"));
}

TEST(ResultsTable, CentiloidExampleAfterEachInput)
{
    TemporaryDirectory dir;
    // Opening the table touches nothing on disk. The earlier file gives way only to the first
    // append, which replaces it instead of adding to it.
    dir.write("results.csv", "a foreign file, never read\n");
    CsvContext table = openCsv(dir.path());
    EXPECT_EQ(readFile(dir.path() / "results.csv"), "a foreign file, never read\n");

    const std::string header = "Filename,Metric,FBB,FBP,FMM,NAV,PiB,SUVr\n";
    const std::string first = "sub-01_pet.nii.gz,Centiloid,13.8399992,10.6399899,12.3400049,6.11999798,"
                              "8.46999836,1.1000000000000001\n";
    const std::string second = "sub-02_pet.nii.gz,Centiloid,75.1999969,80.7999878,60.9000053,40.1999969,"
                               "45.9499969,1.5\n";
    appendCsvRows(table, "sub-01_pet.nii.gz",
                  {centiloid(13.8399992f, 10.6399899f, 12.3400049f, 6.11999798f, 8.46999836f, 1.1)});
    EXPECT_EQ(readFile(dir.path() / "results.csv"), header + first);
    appendCsvRows(table, "sub-02_pet.nii.gz",
                  {centiloid(75.1999969f, 80.7999878f, 60.9000053f, 40.1999969f, 45.9499969f, 1.5)});
    EXPECT_EQ(readFile(dir.path() / "results.csv"), header + first + second);
    EXPECT_EQ(table.nextRow, 2u);
    EXPECT_EQ(table.extraColumns, (std::vector<std::string>{"FBB", "FBP", "FMM", "NAV", "PiB"}));
}

TEST(ResultsTable, NumbersUseNineDigitsForFloatsAndSeventeenForTheMainValue)
{
    struct Case {
        float extra;
        double main;
        std::string row;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Nine digits are enough to read any finite float back exactly, and seventeen any double. So
    // 45.95f shows the nearest float, 45.9500008, while 1.5 is exact and prints without trailing
    // zeros; very small and very large values switch to an exponent.
    const std::vector<Case> cases = {
        {0.1f, 0.1, "0.100000001,0.10000000000000001"},
        {45.95f, 1.5, "45.9500008,1.5"},
        {1e-5f, 1.1, "9.99999975e-06,1.1000000000000001"},
        {0.0f, 0.0, "0,0"},
        {-2.5f, -1e20, "-2.5,-1e+20"},
        {std::numeric_limits<float>::infinity(), nan, "inf,nan"},
        {1234567936.0f, inf, "1.23456794e+09,inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tableOf({{MetricResult{"M", c.main, {{"K", c.extra}}}}}),
                  "Filename,Metric,K,SUVr\nin0.nii,M," + c.row + "\n")
            << c.row;
    }
}

TEST(ResultsTable, HeaderFollowsTheKeys)
{
    struct Case {
        std::string what;
        std::vector<std::vector<MetricResult>> inputs;
        std::string table;
    };
    // Further keys stand in byte order between Metric and SUVr, so "Z" comes before "a", and a key
    // named like a fixed column gets no column of its own. In the widening case the first input
    // has A and B, the second B and C: the first row gains an empty C (1,2,,1) and the second
    // leaves A empty (,3,4,2).
    const std::vector<Case> cases = {
        {"no further keys", {{{"SUVr", 1.25, {}}}}, "Filename,Metric,SUVr\nin0.nii,SUVr,1.25\n"},
        {"abetaload keys",
         {{{"AbetaLoad", 0.5, {{"NS", 2.0f}, {"Abeta_load", 3.0f}}}}},
         "Filename,Metric,Abeta_load,NS,SUVr\nin0.nii,AbetaLoad,3,2,0.5\n"},
        {"byte-wise order",
         {{{"T", 1.0, {{"PM-PBB3", 1.0f}, {"PI2620", 2.0f}, {"a", 3.0f}, {"Z", 4.0f}}}}},
         "Filename,Metric,PI2620,PM-PBB3,Z,a,SUVr\nin0.nii,T,2,1,4,3,1\n"},
        {"key named like the main column",
         {{{"SUVr", 1.25, {{"SUVr", 1.1f}}}}},
         "Filename,Metric,SUVr\nin0.nii,SUVr,1.25\n"},
        {"keys named like the other fixed columns",
         {{{"M", 2.0, {{"Filename", 1.0f}, {"Metric", 1.0f}}}}},
         "Filename,Metric,SUVr\nin0.nii,M,2\n"},
        {"a later key widens the table",
         {{{"M", 1.0, {{"A", 1.0f}, {"B", 2.0f}}}}, {{"M", 2.0, {{"B", 3.0f}, {"C", 4.0f}}}}},
         "Filename,Metric,A,B,C,SUVr\nin0.nii,M,1,2,,1\nin1.nii,M,,3,4,2\n"},
        {"several results of one input",
         {{{"CenTauRz", 1.0, {{"MUBADA", 1.0f}}}, {"CenTauRz.Frontal", 2.0, {{"MUBADA", 2.0f}}}}},
         "Filename,Metric,MUBADA,SUVr\nin0.nii,CenTauRz,1,1\nin0.nii,CenTauRz.Frontal,2,2\n"},
        {"an empty call fixes nothing", {{}, {{"M", 1.0, {{"A", 1.0f}}}}}, "Filename,Metric,A,SUVr\nin1.nii,M,1,1\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tableOf(c.inputs), c.table) << c.what;
    }
}

TEST(ResultsTable, FileNamesThatNeedQuotesAreQuoted)
{
    TemporaryDirectory dir;
    CsvContext table = openCsv(dir.path());
    // A space, a comma or a quote in the name brings quotes round the field, and a quote inside is
    // doubled: q"uote.nii is written as "q""uote.nii".
    appendCsvRows(table, "my scan.nii", {{"M", 1.0, {}}});
    appendCsvRows(table, "a,b.nii", {{"M", 1.0, {}}});
    appendCsvRows(table, "q\"uote.nii", {{"M", 1.0, {}}});
    EXPECT_EQ(readFile(dir.path() / "results.csv"),
              "Filename,Metric,SUVr\n\"my scan.nii\",M,1\n\"a,b.nii\",M,1\n\"q\"\"uote.nii\",M,1\n");
}

TEST(ResultsTable, EmptyResultsWriteNothing)
{
    TemporaryDirectory dir;
    CsvContext table = openCsv(dir.path());
    // An input without results creates neither the file nor the header, so the header can still
    // take its columns from the first real results.
    appendCsvRows(table, "a.nii", {});
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "results.csv"));
    EXPECT_FALSE(table.headerWritten);

    // The moved-from state is relied on here: appending to it must be a quiet no-op, not a write
    // to the old path.
    CsvContext moved = std::move(table);
    appendCsvRows(table, "a.nii", {{"M", 1.0, {}}});  // a moved-from context has no table
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "results.csv"));
}

TEST(ResultsTable, FailedSaveKeepsTheOldFileAndDropsItsRows)
{
    TemporaryDirectory dir;
    CsvContext table = openCsv(dir.path());
    appendCsvRows(table, "a.nii", {{"M", 1.0, {{"A", 1.0f}}}});
    const std::string afterFirst = readFile(dir.path() / "results.csv");

    // The disk fills up while the larger table is written.
    {
        // The cap is the first table's exact size, 35 bytes. With column B and a second row the
        // new table needs 51, so the save must fail.
        TestSupport::FileSizeCap cap(afterFirst.size());
        try {
            appendCsvRows(table, "b.nii", {{"M", 2.0, {{"B", 2.0f}}}});
            ADD_FAILURE() << "no exception";
        } catch (const std::ios_base::failure& error) {
            // The user's file, not the hidden temporary one, with the reason.
            EXPECT_EQ(std::string(error.what()),
                      "Failed to write: " + (dir.path() / "results.csv").string() + ": File too large");
        }
    }
    EXPECT_EQ(readFile(dir.path() / "results.csv"), afterFirst);
    // A failed append is undone in memory as well: the context goes back to one row and column A,
    // or b.nii and its column B would appear with the next save.
    EXPECT_EQ(table.nextRow, 1u);
    EXPECT_EQ(table.extraColumns, std::vector<std::string>{"A"});

    appendCsvRows(table, "c.nii", {{"M", 3.0, {}}});
    EXPECT_EQ(readFile(dir.path() / "results.csv"), "Filename,Metric,A,SUVr\na.nii,M,1,1\nc.nii,M,,3\n");
}
