/*
 * Exercises a session object that is constructed from settings first and given a model later. Most
 * tests follow the order construct, load, run, and two cover what happens when loading fails or is
 * skipped. Errors are split by origin: OnnxSession::Error carries the runtime's message and code,
 * while std::invalid_argument means the wrapper refused the call before running anything.
 */
#include "normalization/OnnxSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Needs the runtime directory macro from the build, and the testing models placed below it.
std::string testModel(const std::string& name) {
    return std::string(RIDIZOVE_RUNTIME_DIR) + "/models/testing/" + name;
}

}  // namespace

TEST(OnnxSessionTest, DescribesInputsAndOutputsInModelOrder) {
    OnnxSession session({});
    // Construction alone loads nothing; the flag turns true only after load() succeeds.
    EXPECT_FALSE(session.isLoaded());
    session.load(testModel("add.onnx"));
    ASSERT_TRUE(session.isLoaded());
    EXPECT_EQ(session.inputNames(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(session.outputNames(), (std::vector<std::string>{"sum", "copy"}));
    EXPECT_EQ(session.inputs()[0].shape, (std::vector<int64_t>{-1}));
    EXPECT_TRUE(session.inputs()[0].isFloat);
    EXPECT_TRUE(session.hasInput("b"));
    // Inputs and outputs are looked up separately, so an output's name must not count as an input,
    // nor the reverse.
    EXPECT_FALSE(session.hasInput("sum"));
    EXPECT_TRUE(session.hasOutput("copy"));
    EXPECT_FALSE(session.hasOutput("a"));
}

TEST(OnnxSessionTest, RunsWithWrappedInputsUnderEverySettingsCombination) {
    OnnxSession::Settings plain;
    OnnxSession::Settings arena;
    arena.logId = "Decouple";
    arena.arenaMemoryInfo = true;
    OnnxSession::Settings strict;
    // Combines the restrictive switches in one case, so a failure here does not tell which of them
    // caused it.
    strict.logId = "NonlinearRegistration";
    strict.interOpThreads = 1;
    strict.sequentialExecution = true;
    strict.disableGraphOptimization = true;
    strict.disableMemPattern = true;
    strict.disableCpuArena = true;
    // The braced list copies the three settings, so they must be filled in completely before this
    // point.
    for (const auto& settings : {plain, arena, strict}) {
        OnnxSession session(settings);
        session.load(testModel("add.onnx"));
        const std::vector<float> a{1.f, 2.f, 3.f};
        const std::vector<float> b{10.f, 20.f, 30.f};
        auto out = session.run({{"a", a.data(), a.size(), {3}}, {"b", b.data(), b.size(), {3}}}, {"sum", "copy"});
        ASSERT_EQ(out.size(), 2u);
        // The settings may alter how the runtime works but not the result: 1 + 10, 2 + 20 and 3 +
        // 30 in each case.
        EXPECT_EQ(out.at("sum").values, (std::vector<float>{11.f, 22.f, 33.f}));
        EXPECT_EQ(out.at("sum").shape, (std::vector<int64_t>{3}));
        EXPECT_EQ(out.at("copy").values, a);
    }
}

TEST(OnnxSessionTest, RunIntoWritesTheBoundBuffers) {
    for (const bool arena : {false, true}) {
        OnnxSession::Settings settings;
        settings.arenaMemoryInfo = arena;
        OnnxSession session(settings);
        session.load(testModel("add.onnx"));
        const std::vector<float> a{1.f, -1.f};
        const std::vector<float> b{0.5f, 0.5f};
        // The caller owns this storage and sizes it in advance. runInto() returns nothing that is
        // used here, so the sums 1 + 0.5 and -1 + 0.5 must appear in this vector.
        std::vector<float> sum(2, 0.f);
        session.runInto({{"a", a.data(), a.size(), {2}}, {"b", b.data(), b.size(), {2}}},
                        {{"sum", sum.data(), sum.size(), {2}}});
        EXPECT_EQ(sum, (std::vector<float>{1.5f, -0.5f})) << arena;
    }
}

TEST(OnnxSessionTest, ReportsRuntimeFailuresWithTheRuntimeMessage) {
    // Declared outside the try block so that its state can still be checked after the exception.
    OnnxSession missing({});
    try {
        missing.load(testModel("no_such_model.onnx"));
        FAIL() << "loading a missing model must throw";
    } catch (const OnnxSession::Error& e) {
        EXPECT_NE(std::string(e.what()).find("no_such_model.onnx"), std::string::npos) << e.what();
        // Zero is the runtime's success code, so an error must carry something else.
        EXPECT_NE(e.code(), 0);
    }
    // A failed load must leave the session reporting itself as unloaded.
    EXPECT_FALSE(missing.isLoaded());

    OnnxSession session({});
    session.load(testModel("add.onnx"));
    const std::vector<float> a{1.f, 2.f};
    const std::vector<float> b{1.f, 2.f, 3.f};
    // Mismatched shapes, an unknown output and a missing input all come from the runtime.
    EXPECT_THROW(session.run({{"a", a.data(), 2, {2}}, {"b", b.data(), 3, {3}}}, {"sum"}), OnnxSession::Error);
    // Both buffers agree in length here, which isolates the unknown output name as the cause.
    EXPECT_THROW(session.run({{"a", a.data(), 2, {2}}, {"b", b.data(), 2, {2}}}, {"nope"}), OnnxSession::Error);
    // Input b is left out; the model requires both.
    EXPECT_THROW(session.run({{"a", a.data(), 2, {2}}}, {"sum"}), OnnxSession::Error);
    // A shape that disagrees with the buffer is refused before the runtime sees it.
    EXPECT_THROW(session.run({{"a", a.data(), 2, {3}}, {"b", b.data(), 2, {2}}}, {"sum"}), std::invalid_argument);
    // The session stays usable after failures.
    auto out = session.run({{"a", a.data(), 2, {2}}, {"b", a.data(), 2, {2}}}, {"sum"});
    // The same two-element buffer served as a and b, hence twice its values.
    EXPECT_EQ(out.at("sum").values, (std::vector<float>{2.f, 4.f}));
}

// Running before load() counts as misuse by the caller, so std::invalid_argument is expected and
// not the runtime's error type.
TEST(OnnxSessionTest, RunWithoutModelIsRefused) {
    OnnxSession session({});
    EXPECT_THROW(session.run({}, {"sum"}), std::invalid_argument);
}

TEST(OnnxSessionTest, VolumetricGridSampleRunsOnTheCpu) {
    // The stand-in registration models rely on 5-D GridSample.
    OnnxSession session({});
    session.load(testModel("grid_sample_probe.onnx"));
    // Filling with the flat index d * 30 + h * 6 + w makes each expected value computable by hand:
    // h = 4 alone gives 24, d = 3 alone gives 90.
    std::vector<float> image(4 * 5 * 6);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<float>(i);
    // Grid values are (x, y, z) for the last three axes (W, H, D), in [-1, 1].
    const std::vector<float> grid{-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1,
                                  -1, -1, 1,  1, -1, 1,  -1, 1, 1,  0, 0, 0};
    auto out = session.run({{"image", image.data(), image.size(), {1, 1, 4, 5, 6}},
                            {"grid", grid.data(), grid.size(), {1, 2, 2, 2, 3}}},
                           {"out"});
    const auto& v = out.at("out").values;
    // Eight samples come from the grid's 2 x 2 x 2 layout; the trailing 3 in its shape is the
    // coordinate triple.
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[0], 0.f);                 // corner (d, h, w) = (0, 0, 0)
    EXPECT_FLOAT_EQ(v[1], 5.f);                 // w = 5
    EXPECT_FLOAT_EQ(v[2], 24.f);                // h = 4
    // Both h = 4 and w = 5, so 24 + 5. Mixing up the x and y coordinates would exchange the two
    // values before this one.
    EXPECT_FLOAT_EQ(v[3], 29.f);
    EXPECT_FLOAT_EQ(v[4], 90.f);                // d = 3
    // Opposite corners hold 0 and 3 * 30 + 4 * 6 + 5 = 119, and linear interpolation midway gives
    // 59.5.
    EXPECT_FLOAT_EQ(v[7], (0.f + 119.f) / 2.f);  // centre: mean of opposite corners
}
