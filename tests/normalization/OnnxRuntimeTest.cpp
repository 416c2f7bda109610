/*
 * Checks the thin layer over ONNX Runtime's C++ API by loading small models from disk and running
 * them on known numbers. Tests open a session and usually run it through the OnnxTestRun helpers;
 * one binds its tensors by hand to cover caller-owned output memory. The exception type shows who
 * refused a call: std::invalid_argument comes from the wrapping helpers, Ort::Exception from the
 * runtime itself.
 */
#include "normalization/OnnxRuntime.h"
#include "normalization/NonlinearRegistrationEngine.h"
#include "normalization/OnnxTestRun.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The runtime directory is a macro that the build must define; without it this does not compile.
std::string testModel(const std::string& name)
{
    return std::string(RIDIZOVE_RUNTIME_DIR) + "/models/testing/" + name;
}

}  // namespace

TEST(OnnxRuntimeTest, DescribesInputsAndOutputsInModelOrder)
{
    auto session = OnnxTestRun::open(testModel("add.onnx"));
    EXPECT_EQ(OnnxRuntime::inputNames(*session), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(OnnxRuntime::outputNames(*session), (std::vector<std::string>{"sum", "copy"}));
    const auto inputs = OnnxTestRun::inputs(*session);
    // -1 marks a dynamic length, which is why other tests can feed this model two or three
    // elements.
    EXPECT_EQ(inputs[0].shape, (std::vector<int64_t>{-1}));
    EXPECT_TRUE(inputs[0].isFloat);
}

TEST(OnnxRuntimeTest, RunsWithWrappedInputsUnderEverySettingsCombination)
{
    struct Case {
        const char* name;
        Ort::SessionOptions options;
        bool arenaMemory;
    };
    // Session options and memory info vary separately: "arena" changes the memory info used to
    // wrap the inputs, while "strict" takes the options the nonlinear engine uses. Each case must
    // give identical numbers.
    Case cases[] = {{"plain", Ort::SessionOptions(), false},
                    {"arena", Ort::SessionOptions(), true},
                    {"strict", NonlinearRegistrationEngine::sessionOptions(), false}};
    cases[1].options.SetLogId("Decouple");
    // Iterates by reference because Ort::SessionOptions can be moved but not copied.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = OnnxTestRun::open(testModel("add.onnx"), c.options);
        const std::vector<float> a{1.f, 2.f, 3.f};
        const std::vector<float> b{10.f, 20.f, 30.f};
        auto out = OnnxTestRun::run(*session, {{"a", a.data(), a.size(), {3}}, {"b", b.data(), b.size(), {3}}},
                                    {"sum", "copy"}, c.arenaMemory);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out.at("sum").values, (std::vector<float>{11.f, 22.f, 33.f}));
        EXPECT_EQ(out.at("sum").shape, (std::vector<int64_t>{3}));
        // The second output returns input a unchanged, so this also catches results stored under
        // the wrong name.
        EXPECT_EQ(out.at("copy").values, a);
    }
}

TEST(OnnxRuntimeTest, RunWritesIntoBoundBuffers)
{
    for (const bool arena : {false, true}) {
        auto session = OnnxTestRun::open(testModel("add.onnx"));
        const Ort::MemoryInfo memory = OnnxRuntime::cpuMemory(arena);
        const std::vector<float> a{1.f, -1.f};
        const std::vector<float> b{0.5f, 0.5f};
        // Starts at zero, a value neither expected element has, so the check passes only if the
        // run wrote here. The vector must outlive the tensor, which refers to its memory.
        std::vector<float> sum(2, 0.f);
        Ort::Value inputs[] = {OnnxRuntime::wrapFloats(memory, "a", a.data(), a.size(), {2}),
                               OnnxRuntime::wrapFloats(memory, "b", b.data(), b.size(), {2})};
        Ort::Value output = OnnxRuntime::wrapFloats(memory, "sum", sum.data(), sum.size(), {2});
        const char* const inNames[] = {"a", "b"};
        const char* const outNames[] = {"sum"};
        session->Run(Ort::RunOptions{nullptr}, inNames, inputs, 2, outNames, &output, 1);
        EXPECT_EQ(sum, (std::vector<float>{1.5f, -0.5f})) << arena;
    }
}

TEST(OnnxRuntimeTest, ReportsRuntimeFailuresWithTheRuntimeMessage)
{
    // FAIL() returns from the test instead of throwing, so the handler below cannot swallow it.
    try {
        OnnxTestRun::open(testModel("no_such_model.onnx"));
        FAIL() << "loading a missing model must throw";
    } catch (const Ort::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("no_such_model.onnx"), std::string::npos) << e.what();
        EXPECT_NE(e.GetOrtErrorCode(), ORT_OK);
    }

    auto session = OnnxTestRun::open(testModel("add.onnx"));
    const std::vector<float> a{1.f, 2.f};
    const std::vector<float> b{1.f, 2.f, 3.f};
    // Mismatched shapes, an unknown output and a missing input all come from the runtime.
    EXPECT_THROW(OnnxTestRun::run(*session, {{"a", a.data(), 2, {2}}, {"b", b.data(), 3, {3}}}, {"sum"}),
                 Ort::Exception);
    // The inputs are valid here, so only the output name can cause the failure.
    EXPECT_THROW(OnnxTestRun::run(*session, {{"a", a.data(), 2, {2}}, {"b", b.data(), 2, {2}}}, {"nope"}),
                 Ort::Exception);
    EXPECT_THROW(OnnxTestRun::run(*session, {{"a", a.data(), 2, {2}}}, {"sum"}), Ort::Exception);
    // A shape that disagrees with the buffer is refused before the runtime sees it.
    EXPECT_THROW(OnnxTestRun::run(*session, {{"a", a.data(), 2, {3}}, {"b", b.data(), 2, {2}}}, {"sum"}),
                 std::invalid_argument);
    // The session stays usable after failures.
    auto out = OnnxTestRun::run(*session, {{"a", a.data(), 2, {2}}, {"b", a.data(), 2, {2}}}, {"sum"});
    // Input a was bound to both names, so each element is doubled: 1 + 1 and 2 + 2.
    EXPECT_EQ(out.at("sum").values, (std::vector<float>{2.f, 4.f}));
}

TEST(OnnxRuntimeTest, RefusesTensorsItCannotHandle)
{
    const Ort::MemoryInfo memory = OnnxRuntime::cpuMemory();
    std::vector<float> values(4);
    // A dynamic dimension is fine in a model's declaration, but a real buffer needs a concrete
    // size for each axis.
    EXPECT_THROW(OnnxRuntime::wrapFloats(memory, "x", values.data(), values.size(), {-1, 4}), std::invalid_argument);
    std::vector<int64_t> integers{1, 2};
    const std::vector<int64_t> shape{2};
    // Built directly through the runtime's API, since wrapFloats only makes float tensors.
    const Ort::Value notFloat =
        Ort::Value::CreateTensor<int64_t>(memory, integers.data(), integers.size(), shape.data(), shape.size());
    EXPECT_THROW(OnnxRuntime::copyFloats(notFloat, "x"), std::invalid_argument);
}

TEST(OnnxRuntimeTest, VolumetricGridSampleRunsOnTheCpu)
{
    // The stand-in registration models rely on 5-D GridSample.
    auto session = OnnxTestRun::open(testModel("grid_sample_probe.onnx"));
    // Each voxel holds its own flat index, d * 30 + h * 6 + w, so a sampled value reveals which
    // voxel was read.
    std::vector<float> image(4 * 5 * 6);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<float>(i);
    // Grid values are (x, y, z) for the last three axes (W, H, D), in [-1, 1].
    const std::vector<float> grid{-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 0, 0, 0};
    auto out = OnnxTestRun::run(
        *session,
        {{"image", image.data(), image.size(), {1, 1, 4, 5, 6}}, {"grid", grid.data(), grid.size(), {1, 2, 2, 2, 3}}},
        {"out"});
    const auto& v = out.at("out").values;
    // The grid holds seven corners and, in place of the eighth, the centre point (0, 0, 0).
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[0], 0.f);   // corner (d, h, w) = (0, 0, 0)
    EXPECT_FLOAT_EQ(v[1], 5.f);   // w = 5
    EXPECT_FLOAT_EQ(v[2], 24.f);  // h = 4
    EXPECT_FLOAT_EQ(v[3], 29.f);
    EXPECT_FLOAT_EQ(v[4], 90.f);                 // d = 3
    // The centre falls at d = 1.5, h = 2, w = 2.5, and 45 + 12 + 2.5 = 59.5, the same as half of
    // 119. This exercises interpolation, where the corners only test addressing.
    EXPECT_FLOAT_EQ(v[7], (0.f + 119.f) / 2.f);  // centre: mean of opposite corners
}
