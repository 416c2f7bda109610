/*
 * Runs the built program with commands that need no image and checks its exit code, standard
 * output and standard error. The metric listing is compared with the names the linked catalog
 * reports, so the test follows the registered modules without a fixed list.
 */
#include "app/MetricModuleCatalog.h"
#include "support/RunProgram.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using TestSupport::runRidizove;

TEST(EntryPoint, NoSubcommandPrintsMessageAndHelpOnStandardError)
{
    const auto result = runRidizove({});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    const std::string first = "No subcommand specified. Use --help for usage information.\n";
    // rfind from position 0 can match only at the start, so this is a starts-with test; the help
    // text follows.
    ASSERT_EQ(result.err.rfind(first, 0), 0u) << result.err;
    EXPECT_NE(result.err.find("Usage: RIDIzove"), std::string::npos);
}

TEST(EntryPoint, EmptyArgumentVectorIsNoSubcommand)
{
    const auto result = TestSupport::runProgram(RIDIZOVE_EXECUTABLE, {});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("No subcommand specified.", 0), 0u) << result.err;
}

TEST(EntryPoint, VersionAndHelp)
{
    struct Case {
        std::vector<std::string> args;
        std::string expectedOut;  // exact, or a fragment when fragment is set
        bool fragment;
    };
    // Version output is compared whole, help only by fragment. `metrics -v` answers with the
    // subcommand's own version, 1.0, and not the program's.
    const Case cases[] = {
        {{"-v"}, "4.5.1-alpha\n", false},
        {{"--version"}, "4.5.1-alpha\n", false},
        {{"metrics", "-v"}, "1.0\n", false},
        {{"-h"}, "PET image analysis toolkit for quantitative biomarker calculation", true},
        {{"-h"}, "List the registered metric modules", true},
        {{"metrics", "--help"}, "List the registered metric modules", true},
    };
    for (const auto& c : cases) {
        const auto result = runRidizove(c.args);
        EXPECT_EQ(result.exitCode, 0) << c.args[0];
        if (c.fragment) {
            EXPECT_NE(result.out.find(c.expectedOut), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(result.out, c.expectedOut);
        }
        EXPECT_EQ(result.err, "");
    }
}

TEST(EntryPoint, MetricsListsRegisteredModulesSorted)
{
    auto names = Pipeline::Metrics::listMetricNames();
    // The command is expected to print the names sorted, whatever order the catalog gives them in.
    std::sort(names.begin(), names.end());
    std::string expected = names.empty() ? "No registered metrics available.\n" : "Available metrics:\n";
    for (const auto& name : names) {
        expected += "  " + name + "\n";
    }
    const auto result = runRidizove({"metrics"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, expected);
    // The listing command must not list itself; the two spaces and the line break make this match
    // the complete entry.
    EXPECT_EQ(expected.find("  metrics\n"), std::string::npos);

    // The listing is the command's only result: lost, the command fails.
    const auto lost = TestSupport::runRidizoveWithFullStandardOutput({"metrics"});
    EXPECT_EQ(lost.exitCode, 1);
    EXPECT_EQ(lost.err, "[metrics] Cannot write to standard output\n");
}

TEST(EntryPoint, ParserRejectionsAreReportedAsErrors)
{
    // An unknown subcommand, an option that a known subcommand lacks, and an unknown option before
    // any subcommand.
    const std::vector<std::vector<std::string>> cases = {
        {"no-such-command"},
        {"metrics", "--input", "x.nii"},
        {"--unknown"},
    };
    for (const auto& args : cases) {
        const auto result = runRidizove(args);
        EXPECT_EQ(result.exitCode, 1) << args[0];
        EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
