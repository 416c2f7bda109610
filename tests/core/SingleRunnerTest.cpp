#include "core/MetricRunner.h"

#include "ConsoleCapture.h"
#include "MetricRunnerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace RunnerTesting;
using Pipeline::Metrics::Shared::runSingle;
using Pipeline::Metrics::Shared::SingleRunnerHooks;

namespace {

const std::string kCommand = "RIDIzove centiloid --input in.nii --output out/norm.nii";

FakeOptions singleOptions()
{
    FakeOptions options;
    options.inputPath = "in.nii";
    options.outputPath = "/nonexistent-dir/norm.nii";
    return options;
}

}  // namespace

TEST(SingleRunner, ProcessesReportsAndCompletes)
{
    FakeModule module;
    auto hooks = module.hooks<SingleRunnerHooks<FakeOptions>>();
    hooks.process = [&module](const FakeOptions& options, const std::string& input, const std::string&,
                              const std::string& debugBase) {
        module.calls.push_back(input + " [" + debugBase + "] " + options.moduleSetting);
        return MetricRunResult{{MetricResult{"Centiloid", 1.5, {{"PiB", 45.95f}}}}};
    };
    hooks.debugBase = [](const FakeOptions&, const std::string& output) {
        std::cout << "debug base asked\n";
        return output + ".debug";
    };
    hooks.onResults = [](const FakeOptions& options, const MetricRunResult& run) {
        std::cout << "\n=== Centiloid Results ===\nMetric: " << run.results.at(0).name
                  << "\n  PiB: " << run.results.at(0).values.at("PiB") << "\n"
                  << options.moduleSetting << "\n";
    };

    ConsoleCapture console;
    const int code = runSingle(singleOptions(), kCommand, hooks);

    EXPECT_EQ(code, 0);
    EXPECT_EQ(console.both(), "debug base asked\n[centiloid] Starting processing: " + kCommand +
                                  "\n\n=== Centiloid Results ===\nMetric: Centiloid\n  PiB: 45.95\n"
                                  "from the record\n[centiloid] Processing completed successfully.\n");
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(module.calls, std::vector<std::string>{"in.nii [/nonexistent-dir/norm.nii.debug] from the record"});
}

TEST(SingleRunner, FailuresOfProcessingOrReportingEndTheRunWithOne)
{
    struct Case {
        std::string what;
        std::function<void(SingleRunnerHooks<FakeOptions>&)> arrange;
        std::string printedBeforeFailure;
        std::string message;
    };
    // The last case clears the processing hook. Calling an empty std::function throws
    // std::bad_function_call, whose text differs between standard libraries, so messageOf takes
    // the expected message from a real call.
    const std::vector<Case> cases = {
        {"processing raises",
         [](auto& hooks) {
             hooks.process = [](const FakeOptions&, const std::string&, const std::string&,
                                const std::string&) -> MetricRunResult {
                 throw std::runtime_error("Could not read image");
             };
             // Must not run once processing has thrown; if it did, its text would break the
             // comparison of the captured output.
             hooks.onResults = [](const FakeOptions&, const MetricRunResult&) { std::cout << "never\n"; };
         },
         "", "Could not read image"},
        {"result hook raises after printing",
         [](auto& hooks) {
             // Text printed before the throw is not taken back: it stays between the starting line
             // and the failure line.
             hooks.onResults = [](const FakeOptions&, const MetricRunResult&) {
                 std::cout << "partial block\n";
                 throw std::invalid_argument("Unknown tracer");
             };
         },
         "partial block\n", "Unknown tracer"},
        {"no processing hook", [](auto& hooks) { hooks.process = nullptr; }, "",
         messageOf([] { std::function<void()>()(); })},
    };
    for (const auto& c : cases) {
        FakeModule module;
        auto hooks = module.hooks<SingleRunnerHooks<FakeOptions>>();
        c.arrange(hooks);
        ConsoleCapture console;
        const int code = runSingle(singleOptions(), kCommand, hooks);
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_EQ(console.both(), "[centiloid] Starting processing: " + kCommand + "\n" + c.printedBeforeFailure +
                                      "[centiloid] Processing failed: " + c.message + "\n")
            << c.what;
        // The failure line alone goes to std::cerr, so the starting line and the hook's text must
        // have gone to std::cout.
        EXPECT_EQ(console.err(), "[centiloid] Processing failed: " + c.message + "\n") << c.what;
    }
}

TEST(SingleRunner, DebugBaseHookIsOptionalAndNotGuarded)
{
    FakeModule module;
    auto hooks = module.hooks<SingleRunnerHooks<FakeOptions>>();
    {
        // The inner block restores the streams before the second capture is installed.
        ConsoleCapture console;
        EXPECT_EQ(runSingle(singleOptions(), kCommand, hooks), 0);
    }
    // Without a debugBase hook the processing step receives an empty string, recorded as [].
    EXPECT_EQ(module.calls.at(0), "in.nii -> /nonexistent-dir/norm.nii [] from the record");

    hooks.debugBase = [](const FakeOptions&, const std::string&) -> std::string {
        throw std::runtime_error("no base");
    };
    ConsoleCapture console;
    // The exception escapes before the starting line is printed and before processing is called,
    // so the console stays empty and the call count remains 1 from the first run.
    EXPECT_THROW(runSingle(singleOptions(), kCommand, hooks), std::runtime_error);
    EXPECT_EQ(console.both(), "");
    EXPECT_EQ(module.calls.size(), 1u);
}
