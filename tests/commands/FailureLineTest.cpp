// The places where a run's failure becomes the user's "Processing failed: "
// or batch "Failed " line: each shows an image-library exception by its cause
// alone and every message on one line.
#include "commands/PreparationCommand.h"
#include "common/NiftiIO.h"
#include "config/Configuration.h"
#include "core/BatchLoop.h"
#include "core/ConsoleCapture.h"
#include "core/FileText.h"
#include "core/MetricRunner.h"
#include "metrics/RegionScene.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <itkImage.h>
#include <itkMacro.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pipeline::Metrics::Shared::MetricRunResult;

// Throws a genuine image-library exception without running a filter. itkExceptionMacro calls
// GetNameOfClass on the object it is used in, so it needs a class that has this method.
class ImageFilter {
public:
    const char* GetNameOfClass() const { return "ResampleImageFilter"; }
    // The text has a second line, "More", which the expected message leaves out: for a library
    // exception only the first line counts as the cause.
    [[noreturn]] void fail() const { itkExceptionMacro(<< "Inputs do not occupy the same physical space!\nMore"); }
};

// The options type the metric runner is instantiated with. The paths are only names here, as the
// process hook in metric opens no file.
struct MetricOptions {
    std::string inputPath = "in.nii";
    std::string outputPath = "out.nii";
};

// What one run left behind, in the same form for all three catch sites, so that the test can
// compare them alike.
struct Outcome {
    int code = 0;
    std::string out;
    std::string err;
    std::string log;  // the batch log's failure entry, for the batch loop
};

using Work = std::function<void()>;

// Runs `work` under the guard of the preparation commands. The capture is made before the run and
// read before it goes out of scope, so it holds exactly what this run printed.
Outcome guarded(const Work& work)
{
    RunnerTesting::ConsoleCapture console;
    const int code = Pipeline::SpatialNormalization::Shared::runGuarded("rigid", work);
    return {code, console.out(), console.err(), {}};
}

// Runs `work` as the processing step of a single metric run. `inputPath` matters when the failure
// message quotes the run's own file name, which the runner can then recognize.
Outcome metric(const Work& work, bool debug, const std::string& inputPath = "in.nii")
{
    Pipeline::Metrics::Shared::SingleRunnerHooks<MetricOptions> hooks;
    hooks.label = "centiloid";
    hooks.process = [work](const MetricOptions&, const std::string&, const std::string&,
                           const std::string&) -> MetricRunResult {
        work();
        return {};
    };
    // The presence of this hook is all that sets a debug run apart here; a plain run leaves it
    // empty.
    if (debug) {
        hooks.debugBase = [](const MetricOptions&, const std::string&) { return std::string("out"); };
    }
    RunnerTesting::ConsoleCapture console;
    MetricOptions options;
    options.inputPath = inputPath;
    const int code = Pipeline::Metrics::Shared::runSingle(options, "cmd", hooks);
    return {code, console.out(), console.err(), {}};
}

// Runs `work` once, for the only file in the input folder. That file holds just "x", which is
// enough because the process hook ignores the item it is given. `work` has to throw, since the log
// is searched for a failure entry afterwards.
Outcome batch(const Work& work)
{
    TestSupport::TemporaryDirectory dir;
    dir.write("in/a.nii", "x");
    Pipeline::Metrics::Shared::BatchLoopSettings settings;
    settings.label = "rigid";
    settings.inputPath = dir.file("in");
    settings.outputPath = dir.file("out");
    settings.outputPaths = [](const std::filesystem::path&, const std::filesystem::path& out) {
        return std::vector<std::string>{(out / "a_out.nii").string()};
    };
    settings.process = [work](const Pipeline::Metrics::Shared::BatchLoopItem&) { work(); };
    RunnerTesting::ConsoleCapture console;
    const int code = Pipeline::Metrics::Shared::runBatchLoop(settings, Pipeline::ReadFiles({}, ""), "cmd");
    const std::string log = RunnerTesting::readFile(dir.path() / "out" / "batch_info.txt");
    const auto entry = log.find("Failed: ");
    // The length includes the line break: an entry at 10 whose line ends at 30 gives 30 + 1 - 10 =
    // 21 characters. The test can therefore compare the whole log line, its end included.
    return {code, console.out(), console.err(), log.substr(entry, log.find('\n', entry) + 1 - entry)};
}

}  // namespace

TEST(FailureLine, EveryCatchSiteShowsTheCauseOnOneLine)
{
    struct Case {
        std::string what;
        Work work;
        std::string message;
        std::string libraryText;  // what the library's own text begins with, under --debug
    };
    // The two kinds of multi-line text are treated differently: the library's message is cut after
    // its first line, while the lines of an ordinary exception are joined with a blank. __FILE__
    // matches because the macro that throws is expanded in this same file.
    const std::vector<Case> errors = {
        {"image library", [] { ImageFilter().fail(); }, "Inputs do not occupy the same physical space!", __FILE__},
        {"several lines", [] { throw std::runtime_error("Cannot read\nthe header"); }, "Cannot read the header", ""},
        {"one line", [] { throw std::runtime_error("Cannot read"); }, "Cannot read", ""},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.what);
        const Outcome single = guarded(e.work);
        EXPECT_EQ(single.code, 1);
        EXPECT_EQ(single.err, "[rigid] Processing failed: " + e.message + "\n");

        const Outcome run = metric(e.work, false);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, "[centiloid] Processing failed: " + e.message + "\n");

        // Under --debug the library's full text follows, when it says more.
        const Outcome debug = metric(e.work, true);
        EXPECT_EQ(debug.code, 1);
        const std::string failure = "[centiloid] Processing failed: " + e.message + "\n";
        if (e.libraryText.empty()) {
            // Full equality shows that no debug line follows when the exception has nothing to
            // add, even if its message was folded from several lines.
            EXPECT_EQ(debug.err, failure);
        } else {
            // Only the beginning is compared, since the library's text goes on with details such
            // as the line number and the object's address.
            EXPECT_EQ(debug.err.rfind(failure + "[centiloid][debug] " + e.libraryText, 0), 0u) << debug.err;
        }

        const Outcome loop = batch(e.work);
        EXPECT_EQ(loop.code, 1);
        EXPECT_EQ(loop.err, "[rigid][batch] Failed a.nii: " + e.message + "\n");
        // The log puts " - " between the file and the cause, where the console line has ": ".
        EXPECT_EQ(loop.log, "Failed: a.nii - " + e.message + "\n");
    }
}

// A file name may hold any control character. Every console line that echoes
// one shows it as the batch log does, so that the line stays one line and
// says what the name holds: a failure line (a line break in the run's own
// file name as "\n", not a blank) and a line naming a file written.
TEST(FailureLine, ControlCharactersOfANameAreEscapedAsTheBatchLogDoes)
{
    // `name` holds the real character and `shown` its escape spelled out with a backslash. Each
    // name starts with "/d/o", which the substr calls below rely on. A hexadecimal escape takes in
    // as many hex digits as follow it, so the character after \x1b and \x7f must not be one; "x"
    // is not.
    const struct {
        const char* what;
        std::string name;
        std::string shown;
    } names[] = {
        {"tab", "/d/o\tx.nii", "/d/o\\tx.nii"},
        {"escape", "/d/o\x1bx.nii", "/d/o\\x1bx.nii"},
        {"delete", "/d/o\x7fx.nii", "/d/o\\x7fx.nii"},
        {"line break", "/d/o\nx.nii", "/d/o\\nx.nii"},
        {"carriage return", "/d/o\rx.nii", "/d/o\\rx.nii"},
        {"ordinary", "/d/o x.nii", "/d/o x.nii"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.what);
        const Work fails = [&n] { throw std::runtime_error("Cannot read NIfTI file: " + n.name); };
        const std::string failure = "Processing failed: Cannot read NIfTI file: " + n.shown + "\n";

        RunnerTesting::ConsoleCapture console;
        // failureNaming tells the guard which file names belong to the run. Without them a line
        // break in the message would become a blank, as in "Cannot read the header" above, and not
        // the "\n" expected here.
        const int code = Pipeline::SpatialNormalization::Shared::runGuarded(
            "normalize", fails, Pipeline::SpatialNormalization::Shared::failureNaming({n.name, "/d/out.nii"}));
        // A second, successful run shares the capture: the failure is read from the error stream
        // and this line from standard output. The text starts with "] " because printLine puts
        // only the bracket and the label before it.
        Pipeline::SpatialNormalization::Shared::runGuarded("normalize", [&n] {
            Pipeline::SpatialNormalization::Shared::printLine(
                "normalize", "] Spatial normalization complete. Normalized image saved to " + n.name);
        });
        EXPECT_EQ(code, 1);
        EXPECT_EQ(console.err(), "[normalize] " + failure);
        EXPECT_EQ(console.out(),
                  "[normalize] Spatial normalization complete. Normalized image saved to " + n.shown + "\n");

        const Outcome run = metric(fails, false, n.name);
        EXPECT_EQ(run.err, "[centiloid] " + failure);

        // A metric command's line naming its normalized image, and the
        // configuration loader's lines naming a --config file it could not
        // open or parse.
        TestSupport::TemporaryDirectory dir;
        const MetricsTest::RegionScene scene(dir.path().string(), 3.0f, 2.0f);
        const std::string input = dir.file("in.nii");
        Common::nifti::saveImage(scene.image, input);
        // Moves a name into the test directory by dropping "/d": "/d/o x.nii" becomes the
        // directory followed by "/o x.nii". It serves `shown` equally well, as the escapes come
        // after that prefix.
        const auto inDir = [&dir](const std::string& name) { return dir.path().string() + name.substr(2); };
        // This file is never created, so the run reports it and still ends with exit code 0 on the
        // default configuration.
        const std::string missingConfig = inDir(n.name) + ".toml";
        const auto suvr = TestSupport::runRidizove({"suvr", "--input", input, "--output", inDir(n.name), "--config",
                                                    missingConfig, "--voi-mask", scene.voiMaskPath, "--ref-mask",
                                                    scene.refMaskPath, "--skip-normalization"});
        EXPECT_EQ(suvr.exitCode, 0) << suvr.err;
        // The leading line break ties the match to the start of a line; the program prints other
        // lines too, so the output is searched and not compared whole.
        EXPECT_NE(suvr.out.find("\n[suvr] Spatial normalization complete. Normalized image saved to " + inDir(n.shown) +
                                "\n"),
                  std::string::npos)
            << suvr.out;
        EXPECT_NE(suvr.err.find("Error loading config file " + inDir(n.shown) + ".toml: Unable to open config file.\n"),
                  std::string::npos)
            << suvr.err;

        // Unlike the missing one, this file exists under its odd name, and a line that starts with
        // "=" has no key, which TOML does not allow. substr(3) drops "/d/", so the file is called
        // "broken" plus "o x.nii" plus ".toml".
        const std::string brokenConfig = dir.write("broken" + n.name.substr(3) + ".toml", "= broken\n");
        std::ostringstream loadErrors;
        Configuration configuration;
        configuration.reportLoadErrorsTo(&loadErrors);
        EXPECT_FALSE(configuration.loadFromFile(brokenConfig));
        const std::string parsing =
            "Error parsing TOML config file " + dir.file("broken" + n.shown.substr(3)) + ".toml: ";
        const std::string told = loadErrors.str();
        // The parser's own explanation follows this prefix, so only the beginning is fixed.
        EXPECT_EQ(told.rfind(parsing, 0), 0u) << told;
        // One line break in total, the final one, shows that neither the name nor the parser's
        // explanation splits the line.
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    }
}
