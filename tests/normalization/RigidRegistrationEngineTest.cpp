/*
 * Runs the engine on a model that answers with constants, so the expected vectors are known in
 * advance, and checks what it returns, what it traces and how it fails. Trace text passes through
 * two helpers that cut away timestamps and durations, which leaves stage names that can be
 * compared exactly. The failure cases cover construction from an unusable file and prediction on a
 * tensor that does not fit.
 */
#include "normalization/RigidRegistrationEngine.h"

#include "common/DebugReporter.h"
#include "normalization/RigidDataKit.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

std::vector<std::string> traceEvents(const std::string& trace)
{
    std::vector<std::string> events;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        // The marker " ms] " is five characters long, so adding 5 to its position lands on the
        // first character of the event. Trace lines are expected to carry that marker.
        events.push_back(line.substr(line.find(" ms] ") + 5));
    }
    return events;
}

// Drops the duration from ".end duration_ms=..." so that traces compare.
std::vector<std::string> withoutDurations(std::vector<std::string> events)
{
    for (auto& event : events) {
        const auto at = event.find(" duration_ms=");
        if (at != std::string::npos) {
            event.erase(at);
        }
    }
    return events;
}

TEST(RigidRegistrationEngineTest, PredictReturnsTheThreeAnswersAndTracesItsStagesInOrder)
{
    std::ostringstream trace;
    auto reporter = std::make_shared<Common::debug::DebugReporter>("rigid", trace);
    const std::string model = RigidDataKit::file(RigidDataKit::kConstantModel);
    RigidRegistrationEngine engine(model, reporter);
    const std::vector<float> input(64 * 64 * 64, 0.25f);

    // Constructing the engine has already written to the trace. This length is the cut between
    // session creation and prediction, and both halves are checked below.
    const auto before = trace.str().size();
    const auto answers = engine.predict(input, {});  // empty shape: [1, 1, 64, 64, 64]
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers.at("ac"), (std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(answers.at("pa"), (std::vector<float>{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(answers.at("is"), (std::vector<float>{0.0f, 0.0f, 1.0f}));

    // The element count is the whole grid, 64 * 64 * 64 = 262144.
    const std::vector<std::string> expected = {
        "onnx.predict.begin",
        "onnx.prepare_input_tensor.begin elements=262144",
        "onnx.prepare_input_tensor.end",
        "onnx.prepare_output_tensors.begin",
        "onnx.prepare_output_tensors.end",
        "onnx.run_inference.begin",
        "onnx.run_inference.end",
        "onnx.read_outputs.begin",
        "onnx.read_outputs.end",
        "onnx.predict.end",
    };
    EXPECT_EQ(withoutDurations(traceEvents(trace.str().substr(before))), expected);
    EXPECT_EQ(
        withoutDurations(traceEvents(trace.str().substr(0, before))),
        (std::vector<std::string>{"debug_start", "onnx.create_session.begin " + model, "onnx.create_session.end"}));
}

TEST(RigidRegistrationEngineTest, WithoutAReporterNothingIsWritten)
{
    testing::internal::CaptureStdout();
    RigidRegistrationEngine engine(RigidDataKit::file(RigidDataKit::kConstantModel));
    const std::vector<float> input(64 * 64 * 64, 0.0f);
    const auto answers = engine.predict(input, {1, 1, 64, 64, 64});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(answers.at("ac").size(), 3u);
}

TEST(RigidRegistrationEngineTest, AModelThatCannotBeLoadedIsReportedAndRefused)
{
    const TestSupport::TemporaryDirectory directory;
    // One path has no file behind it and the other holds plain text, so opening and parsing both
    // get a failure.
    const std::string paths[] = {
        directory.file("missing.onnx"),
        directory.write("not_a_model.onnx", "this is not an ONNX model"),
    };
    for (const auto& path : paths) {
        testing::internal::CaptureStderr();
        try {
            RigidRegistrationEngine engine(path);
            ADD_FAILURE() << path << " was loaded";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Failed to load rigid registration model.");
        }
        const std::string err = testing::internal::GetCapturedStderr();
        // rfind with position 0 matches only at the start, so this is a prefix check. The next one
        // demands some detail between the prefix and the newline.
        EXPECT_EQ(err.rfind("Error loading rigid registration model: ", 0), 0u) << err;
        EXPECT_GT(err.size(), std::string("Error loading rigid registration model: \n").size()) << err;
        EXPECT_EQ(err.back(), '\n');
    }
}

TEST(RigidRegistrationEngineTest, AnInputThatDoesNotFitTheModelFailsInsideTheRuntime)
{
    RigidRegistrationEngine engine(RigidDataKit::file(RigidDataKit::kConstantModel));
    const std::vector<float> tooShort(100, 0.0f);
    EXPECT_THROW(engine.predict(tooShort, {}), std::exception);
    // Here the 32768 values agree with the shape passed along, so only the mismatch with the
    // model's 64-voxel grid is left to raise the error.
    const std::vector<float> wrongGrid(32 * 32 * 32, 0.0f);
    EXPECT_THROW(engine.predict(wrongGrid, {1, 1, 32, 32, 32}), std::exception);
}

}  // namespace
