/*
 * Runs the engine on ONNX models written for each case, whose recipe decides which input comes
 * back as the warped output and whether the names needed for inverse warping exist. Because the
 * input buffers differ at each position, comparing the output with them tells which buffer reached
 * which input. A null channel pointer asks predict for a forward warp, returned under "warped"; a
 * channel buffer asks for a warp back, returned under "inverse_warped". Refusals are matched on
 * their full message.
 */
#include "normalization/NonlinearRegistrationEngine.h"

#include "normalization/VoxelMorphTestModels.h"
#include "support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t V = NonlinearRegistrationEngine::kChannelVoxels;

// A distinct, position-dependent buffer per role.
std::vector<float> buffer(float base, std::size_t size = V)
{
    std::vector<float> values(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Bases 1000 apart keep two buffers different at each index, although their value ranges
        // overlap slightly. The period 1009 does not divide V, so in a two-channel buffer the
        // second channel starts at base + 127 and swapped channels would be noticed.
        values[i] = base + static_cast<float>(i % 1009);
    }
    return values;
}

class NonlinearRegistrationEngineTest : public ::testing::Test {
protected:
    // Writes the model to a file of its own within the test's directory and returns the path. The
    // counter keeps a later model from overwriting one that an engine was already built from.
    std::string model(const VoxelMorphTestModels::Recipe& recipe)
    {
        const std::string path = scratch.file("model" + std::to_string(count++) + ".onnx");
        VoxelMorphTestModels::write(path, recipe);
        return path;
    }

    TestSupport::TemporaryDirectory scratch;
    int count = 0;
    const std::vector<float> raw = buffer(1000.f);
    const std::vector<float> input = buffer(2000.f);
    const std::vector<float> templ = buffer(3000.f);
};

TEST_F(NonlinearRegistrationEngineTest, BindsEachBufferToItsInputName)
{
    const struct {
        std::string echoed;
        bool templateImage;
        const std::vector<float>* expected;
    } cases[] = {
        {"input", false, &input},
        {"template", false, &templ},
        {"input_raw", false, &raw},
        // A forward warp hands the template itself to "template_image".
        {"template_image", true, &templ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.echoed);
        VoxelMorphTestModels::Recipe recipe;
        // The model hands the named input back as "warped", so the output equals whichever buffer
        // the engine bound to that name.
        recipe.warpedFrom = c.echoed;
        recipe.templateImageInput = c.templateImage;
        NonlinearRegistrationEngine engine(model(recipe));
        auto result = engine.predict(raw, input, templ, nullptr, 1);
        ASSERT_EQ(result.size(), 1u);
        ASSERT_EQ(result.count("warped"), 1u);
        EXPECT_TRUE(result.at("warped") == *c.expected);
    }
}

TEST_F(NonlinearRegistrationEngineTest, RefusesInputBuffersOfTheWrongSize)
{
    NonlinearRegistrationEngine engine(model({}));
    // One voxel short and one too many: a size that is off by one in either direction must be
    // refused before the model runs.
    const std::vector<float> shorter = buffer(0.f, V - 1);
    const std::vector<float> longer = buffer(0.f, V + 1);
    const struct {
        const std::vector<float>* raw;
        const std::vector<float>* input;
        const std::vector<float>* templ;
        std::string name;
    } cases[] = {
        {&shorter, &input, &templ, "input_raw"},
        {&raw, &longer, &templ, "input"},
        {&raw, &input, &shorter, "template"},
        {&longer, &shorter, &templ, "input_raw"},  // the raw buffer is checked first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            engine.predict(*c.raw, *c.input, *c.templ, nullptr, 1);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Nonlinear registration input '" + c.name + "' must contain exactly 1179648 voxels");
        }
    }
}

TEST_F(NonlinearRegistrationEngineTest, ChecksTheTemplateChannelsAgainstTheirCount)
{
    VoxelMorphTestModels::Recipe recipe;
    recipe.templateImageInput = true;
    recipe.inverseOutput = true;
    NonlinearRegistrationEngine engine(model(recipe));
    ASSERT_TRUE(engine.supportsInverseWarp());

    const std::vector<float> two = buffer(5000.f, 2 * V);
    // An empty buffer does match 0 channels of V voxels, so a bare size comparison would let it
    // through; a count of 0 has to be refused in its own right.
    const std::vector<float> empty;
    const struct {
        const std::vector<float>* channels;
        std::uint64_t count;
        std::string error;  // empty: accepted
    } cases[] = {
        {&two, 2, ""},
        {&two, 3, "Nonlinear registration input 'template_image' must contain 3 channel(s) of 1179648 voxels"},
        {&two, 1, "Nonlinear registration input 'template_image' must contain 1 channel(s) of 1179648 voxels"},
        {&empty, 0, "Nonlinear registration input 'template_image' must contain 0 channel(s) of 1179648 voxels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        if (c.error.empty()) {
            auto result = engine.predict(raw, input, templ, c.channels, c.count);
            ASSERT_EQ(result.size(), 1u);
            ASSERT_EQ(result.count("inverse_warped"), 1u);
            // Both channels come back in one buffer, in the order they went in, and
            // "inverse_warped" is the only entry of the result.
            EXPECT_TRUE(result.at("inverse_warped") == *c.channels);
            continue;
        }
        try {
            engine.predict(raw, input, templ, c.channels, c.count);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// Inverse warping takes both the "template_image" input and the inverse output. A model with just
// one of them still loads and warps forward; only the call that passes a channel is refused,
// although that channel has the right size.
TEST_F(NonlinearRegistrationEngineTest, NeedsBothNamesToWarpBack)
{
    const struct {
        bool templateImage;
        bool inverseOutput;
        bool supported;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    const std::vector<float> channel = buffer(5000.f);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.templateImage) + std::to_string(c.inverseOutput));
        VoxelMorphTestModels::Recipe recipe;
        recipe.templateImageInput = c.templateImage;
        recipe.inverseOutput = c.inverseOutput;
        NonlinearRegistrationEngine engine(model(recipe));
        EXPECT_EQ(engine.supportsInverseWarp(), c.supported);
        // Forward warps work either way.
        EXPECT_TRUE(engine.predict(raw, input, templ, nullptr, 1).at("warped") == raw);
        if (!c.supported) {
            EXPECT_THAT([&] { engine.predict(raw, input, templ, &channel, 1); },
                        ::testing::ThrowsMessage<std::runtime_error>(
                            "The configured affine VoxelMorph model does not support inverse warping"));
        }
    }
}

TEST_F(NonlinearRegistrationEngineTest, ReportsAModelThatCannotBeLoaded)
{
    const std::string missing = scratch.file("missing.onnx");
    const std::string garbage = scratch.file("garbage.onnx");
    {
        // The file is closed before the engine opens it, so the text is on disk by then. It exists
        // but is no model, whereas the other path leads to no file at all.
        std::FILE* f = std::fopen(garbage.c_str(), "w");
        std::fputs("not a model", f);
        std::fclose(f);
    }
    for (const std::string& path : {missing, garbage}) {
        ::testing::internal::CaptureStderr();
        EXPECT_THAT([&] { NonlinearRegistrationEngine engine(path); },
                    ::testing::ThrowsMessage<std::runtime_error>("Failed to load nonlinear registration model."));
        // The exception text is the same for both paths, and the detail goes to standard error.
        // The capture has to be collected in each round, since googletest allows only one capture
        // of that stream at a time.
        EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                    ::testing::StartsWith("Error loading nonlinear registration model: "));
    }
}

}  // namespace
