// The data kit's ONNX models load in ONNX Runtime, declare the names and
// shapes of their contracts and compute what their descriptions promise.

#include "normalization/OnnxTestRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Shape = std::vector<int64_t>;
constexpr int64_t X = 96, Y = 128, Z = 96;
constexpr std::size_t V = static_cast<std::size_t>(X * Y * Z);
const Shape kPadded{1, 1, X, Y, Z};
const Shape kChannels{1, -1, X, Y, Z};
const Shape kAdni{1, 1, 160, 160, 96};
const Shape kRigidIn{1, 1, 64, 64, 64};
const Shape kVector3{1, 3};

std::string kitPath(const std::string& relative)
{
    return std::string(RIDIZOVE_RUNTIME_DIR) + "/" + relative;
}

struct Contract {
    std::string model;
    std::vector<std::pair<std::string, Shape>> inputs;
    std::vector<std::pair<std::string, Shape>> outputs;
};

const std::vector<std::pair<std::string, Shape>> kVmInputs{
    {"input", kPadded}, {"template", kPadded}, {"input_raw", kPadded}, {"template_image", kChannels}};
const std::vector<std::pair<std::string, Shape>> kVmOutputs{{"warped", kPadded}, {"inverse_warped", kChannels}};
const std::vector<std::pair<std::string, Shape>> kRigidOutputs{{"ac", kVector3}, {"pa", kVector3}, {"is", kVector3}};
const std::vector<std::pair<std::string, Shape>> kDecoupleOutputs{{"stripped_AD_images_cal", kAdni},
                                                                  {"stripped_component_cal", kAdni},
                                                                  {"AD_prob_map_cal", kAdni},
                                                                  {"AD_prob", {1}},
                                                                  {"ADAD_scores_cal", {1}}};

const std::vector<Contract> kContracts{
    {"models/registration/rigid.onnx", {{"image", kRigidIn}}, kRigidOutputs},
    {"models/testing/rigid_constant.onnx", {{"image", kRigidIn}}, kRigidOutputs},
    {"models/registration/affine_voxelmorph.onnx", kVmInputs, kVmOutputs},
    {"models/testing/affine_voxelmorph_identity.onnx", kVmInputs, kVmOutputs},
    {"models/testing/affine_voxelmorph_collapsed_inverse.onnx",
     kVmInputs,
     {{"warped", kPadded}, {"inverse_warped", kPadded}}},
    {"models/testing/affine_voxelmorph_forward_only.onnx",
     {{"input", kPadded}, {"template", kPadded}, {"input_raw", kPadded}},
     {{"warped", kPadded}}},
    {"models/testing/affine_voxelmorph_no_inverse_output.onnx", kVmInputs, {{"warped", kPadded}}},
    {"models/testing/affine_voxelmorph_no_template_image.onnx",
     {{"input", kPadded}, {"template", kPadded}, {"input_raw", kPadded}},
     {{"warped", kPadded}, {"inverse_warped", kPadded}}},
    {"models/registration/affine_voxelmorph_benchmark.onnx",
     {{"input", kPadded}, {"template", kPadded}, {"input_raw", kPadded}},
     {{"warped", kPadded}}},
    {"models/decouple/abeta.onnx", {{"PET", kAdni}}, kDecoupleOutputs},
    {"models/decouple/tau.onnx", {{"PET", kAdni}}, kDecoupleOutputs},
    {"models/testing/decouple_position.onnx", {{"PET", kAdni}}, kDecoupleOutputs},
    {"models/testing/decouple_constant_big.onnx", {{"PET", kAdni}}, kDecoupleOutputs},
    {"models/testing/decouple_constant_one.onnx", {{"PET", kAdni}}, kDecoupleOutputs},
    {"models/testing/decouple_wrong_input.onnx", {{"image", kAdni}}, kDecoupleOutputs},
    {"models/testing/decouple_short_output.onnx",
     {{"PET", kAdni}},
     {{"stripped_AD_images_cal", {1, 1, 8, 8, 8}},
      {"stripped_component_cal", {1, 1, 8, 8, 8}},
      {"AD_prob_map_cal", {1, 1, 8, 8, 8}},
      {"AD_prob", {1}},
      {"ADAD_scores_cal", {1}}}},
};

std::unique_ptr<Ort::Session> open(const std::string& model)
{
    return OnnxTestRun::open(kitPath(model));
}

std::size_t at(int64_t x, int64_t y, int64_t z)
{
    return static_cast<std::size_t>((x * Y + y) * Z + z);
}

// value inside the box [lo, lo + size) of the padded grid, 0 elsewhere.
std::vector<float> box(std::array<int64_t, 3> lo, std::array<int64_t, 3> size, float value)
{
    std::vector<float> v(V, 0.f);
    for (int64_t x = lo[0]; x < lo[0] + size[0]; ++x)
        for (int64_t y = lo[1]; y < lo[1] + size[1]; ++y)
            for (int64_t z = lo[2]; z < lo[2] + size[2]; ++z)
                v[at(x, y, z)] = value;
    return v;
}

// The four VoxelMorph inputs; `channels` holds `count` template channels.
std::vector<OnnxTestRun::Input> voxelMorphInputs(const std::vector<float>& input, const std::vector<float>& templ,
                                                 const std::vector<float>& raw, const std::vector<float>& channels,
                                                 int64_t count)
{
    return {{"input", input.data(), V, kPadded},
            {"template", templ.data(), V, kPadded},
            {"input_raw", raw.data(), V, kPadded},
            {"template_image", channels.data(), channels.size(), {1, count, X, Y, Z}}};
}

std::array<double, 3> centroid(const float* v)
{
    double sum = 0, cx = 0, cy = 0, cz = 0;
    for (int64_t x = 0; x < X; ++x)
        for (int64_t y = 0; y < Y; ++y)
            for (int64_t z = 0; z < Z; ++z) {
                const double w = v[at(x, y, z)];
                sum += w;
                cx += w * x;
                cy += w * y;
                cz += w * z;
            }
    return {cx / sum, cy / sum, cz / sum};
}

// A head-like phantom: an ellipsoidal "head" at uptake 0.3 around a "brain" at
// 1, soft-edged; sampled at template points A^-1 (q - c - b) + c of every voxel
// q, so that template voxel p shows input voxel A (p - c) + c + b.
std::vector<float> phantom(const std::array<std::array<double, 3>, 3>& inverse, const std::array<double, 3>& shift)
{
    const std::array<double, 3> c{47.5, 60.0, 45.0}, radii{30.0, 40.0, 35.0};
    const auto step = [](double t) { return 1.0 / (1.0 + std::exp(-t / 0.03)); };
    std::vector<float> v(V);
    for (int64_t x = 0; x < X; ++x)
        for (int64_t y = 0; y < Y; ++y)
            for (int64_t z = 0; z < Z; ++z) {
                const std::array<double, 3> d{x - c[0] - shift[0], y - c[1] - shift[1], z - c[2] - shift[2]};
                double r2 = 0;
                for (int i = 0; i < 3; ++i) {
                    const double p = inverse[i][0] * d[0] + inverse[i][1] * d[1] + inverse[i][2] * d[2];
                    r2 += (p / radii[i]) * (p / radii[i]);
                }
                const double r = std::sqrt(r2);
                v[at(x, y, z)] = static_cast<float>(0.3 * step(1.0 - r) + 0.7 * step(0.75 - r));
            }
    return v;
}

double largestDifference(const float* a, const std::vector<float>& b, float scale)
{
    double worst = 0;
    for (std::size_t i = 0; i < V; ++i)
        worst = std::max(worst, std::abs(double(a[i]) - scale * double(b[i])));
    return worst;
}

}  // namespace

TEST(DataKitModelsTest, EveryModelDeclaresItsContract)
{
    for (const auto& contract : kContracts) {
        SCOPED_TRACE(contract.model);
        auto session = open(contract.model);
        const auto inputs = OnnxTestRun::inputs(*session);
        const auto outputs = OnnxTestRun::outputs(*session);
        ASSERT_EQ(inputs.size(), contract.inputs.size());
        for (std::size_t i = 0; i < contract.inputs.size(); ++i) {
            EXPECT_EQ(inputs[i].name, contract.inputs[i].first);
            EXPECT_EQ(inputs[i].shape, contract.inputs[i].second);
            EXPECT_TRUE(inputs[i].isFloat);
        }
        ASSERT_EQ(outputs.size(), contract.outputs.size());
        for (std::size_t i = 0; i < contract.outputs.size(); ++i) {
            EXPECT_EQ(outputs[i].name, contract.outputs[i].first);
            EXPECT_EQ(outputs[i].shape, contract.outputs[i].second);
            EXPECT_TRUE(outputs[i].isFloat);
        }
    }
}

TEST(DataKitModelsTest, RigidModelsAnswerTheCentroidAndFixedAxes)
{
    std::vector<float> image(64 * 64 * 64, 0.f);
    // A 9x5x3 block centred on voxel (20, 40, 50).
    for (int x = 16; x <= 24; ++x)
        for (int y = 38; y <= 42; ++y)
            for (int z = 49; z <= 51; ++z)
                image[(x * 64 + y) * 64 + z] = 2.f;
    const std::vector<OnnxTestRun::Input> input{{"image", image.data(), image.size(), kRigidIn}};

    auto centroidModel = open("models/registration/rigid.onnx");
    auto out = OnnxTestRun::run(*centroidModel, input, {"ac", "pa", "is"});
    ASSERT_EQ(out.at("ac").values.size(), 3u);
    EXPECT_NEAR(out.at("ac").values[0], 20.0 / 64.0, 1e-5);
    EXPECT_NEAR(out.at("ac").values[1], 40.0 / 64.0, 1e-5);
    EXPECT_NEAR(out.at("ac").values[2], 50.0 / 64.0, 1e-5);
    EXPECT_EQ(out.at("pa").values, (std::vector<float>{0.f, 1.f, 0.f}));
    EXPECT_EQ(out.at("is").values, (std::vector<float>{0.f, 0.f, 1.f}));
    EXPECT_EQ(out.at("ac").shape, kVector3);

    auto constant = open("models/testing/rigid_constant.onnx");
    out = OnnxTestRun::run(*constant, input, {"ac", "pa", "is"});
    EXPECT_EQ(out.at("ac").values, (std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(out.at("pa").values, (std::vector<float>{0.f, 1.f, 0.f}));
    EXPECT_EQ(out.at("is").values, (std::vector<float>{0.f, 0.f, 1.f}));
}

TEST(DataKitModelsTest, IdentityVoxelMorphReturnsItsInputsUnchanged)
{
    std::vector<float> raw(V), other(V, 0.25f), channels(3 * V);
    for (std::size_t i = 0; i < V; ++i)
        raw[i] = static_cast<float>(i % 977);
    for (std::size_t i = 0; i < channels.size(); ++i)
        channels[i] = static_cast<float>(i % 131) - 7.f;
    auto session = open("models/testing/affine_voxelmorph_identity.onnx");
    auto out =
        OnnxTestRun::run(*session, voxelMorphInputs(other, other, raw, channels, 3), {"warped", "inverse_warped"});
    EXPECT_EQ(out.at("warped").values, raw);
    EXPECT_EQ(out.at("inverse_warped").values, channels);
    EXPECT_EQ(out.at("inverse_warped").shape, (Shape{1, 3, X, Y, Z}));

    auto collapsed = open("models/testing/affine_voxelmorph_collapsed_inverse.onnx");
    out = OnnxTestRun::run(*collapsed, voxelMorphInputs(other, other, raw, channels, 3), {"inverse_warped"});
    EXPECT_EQ(out.at("inverse_warped").values.size(), V);
}

TEST(DataKitModelsTest, SilhouetteVoxelMorphMovesTheInputOntoTheTemplateAndBack)
{
    // Same-sized boxes: the input's lies (+6, -4, +3) voxels from the template's.
    const std::array<int64_t, 3> templateLo{20, 40, 24}, inputLo{26, 36, 27}, size{40, 50, 36};
    const std::vector<float> templ = box(templateLo, size, 3.f);
    const std::vector<float> input = box(inputLo, size, 1.f);
    const std::vector<float> raw = box(inputLo, size, 5.f);
    std::vector<float> channels = box(templateLo, size, 1.f);
    const std::vector<float> second = box(templateLo, size, 2.f);
    channels.insert(channels.end(), second.begin(), second.end());

    auto session = open("models/registration/affine_voxelmorph.onnx");
    auto out =
        OnnxTestRun::run(*session, voxelMorphInputs(input, templ, raw, channels, 2), {"warped", "inverse_warped"});
    const auto& warped = out.at("warped").values;
    ASSERT_EQ(warped.size(), V);
    const auto c = centroid(warped.data());
    EXPECT_NEAR(c[0], templateLo[0] + (size[0] - 1) / 2.0, 0.05);
    EXPECT_NEAR(c[1], templateLo[1] + (size[1] - 1) / 2.0, 0.05);
    EXPECT_NEAR(c[2], templateLo[2] + (size[2] - 1) / 2.0, 0.05);
    EXPECT_NEAR(warped[at(30, 60, 40)], 5.f, 1e-3);  // inside the template's box
    EXPECT_NEAR(warped[at(10, 60, 40)], 0.f, 1e-3);  // outside it

    const auto& inverse = out.at("inverse_warped").values;
    ASSERT_EQ(inverse.size(), 2 * V);
    const auto back = centroid(inverse.data() + V);
    EXPECT_NEAR(back[0], inputLo[0] + (size[0] - 1) / 2.0, 0.05);
    EXPECT_NEAR(back[1], inputLo[1] + (size[1] - 1) / 2.0, 0.05);
    EXPECT_NEAR(back[2], inputLo[2] + (size[2] - 1) / 2.0, 0.05);
    EXPECT_NEAR(inverse[at(40, 50, 40)], 1.f, 1e-3);
    EXPECT_NEAR(inverse[V + at(40, 50, 40)], 2.f, 1e-3);
}

TEST(DataKitModelsTest, SilhouetteVoxelMorphUndoesRotationScaleAndShift)
{
    // Input: the template phantom rotated by (4, -3, 5) degrees about x, y, z,
    // stretched by (1.04, 0.97, 1.02) and shifted by (3, -2, 4) voxels. Without
    // the rotation the warped phantom misses by up to 0.09; interpolation alone
    // leaves about 0.01.
    const double ax = 4.0 * M_PI / 180, ay = -3.0 * M_PI / 180, az = 5.0 * M_PI / 180;
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(ax), -std::sin(ax)}, {0, std::sin(ax), std::cos(ax)}};
    const double ry[3][3] = {{std::cos(ay), 0, std::sin(ay)}, {0, 1, 0}, {-std::sin(ay), 0, std::cos(ay)}};
    const double rz[3][3] = {{std::cos(az), -std::sin(az), 0}, {std::sin(az), std::cos(az), 0}, {0, 0, 1}};
    const double stretch[3] = {1.04, 0.97, 1.02};
    // A = Rz Ry Rx S; its inverse is S^-1 Rx^T Ry^T Rz^T.
    std::array<std::array<double, 3>, 3> inverse{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    sum += rx[k][i] * ry[l][k] * rz[j][l];
            inverse[i][j] = sum / stretch[i];
        }
    const std::vector<float> templ = phantom({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0});
    const std::vector<float> input = phantom(inverse, {3, -2, 4});
    std::vector<float> raw(input);
    for (float& v : raw)
        v *= 5.f;
    std::vector<float> channels(templ);
    channels.insert(channels.end(), templ.begin(), templ.end());
    for (std::size_t i = V; i < 2 * V; ++i)
        channels[i] *= 2.f;

    auto session = open("models/registration/affine_voxelmorph.onnx");
    auto out =
        OnnxTestRun::run(*session, voxelMorphInputs(input, templ, raw, channels, 2), {"warped", "inverse_warped"});
    ASSERT_EQ(out.at("warped").values.size(), V);
    ASSERT_EQ(out.at("inverse_warped").values.size(), 2 * V);
    EXPECT_LT(largestDifference(out.at("warped").values.data(), templ, 5.f), 5 * 0.02);
    EXPECT_LT(largestDifference(out.at("inverse_warped").values.data(), input, 1.f), 0.02);
    EXPECT_LT(largestDifference(out.at("inverse_warped").values.data() + V, input, 2.f), 2 * 0.02);
}

TEST(DataKitModelsTest, DecouplersSplitSpecificUptakeAndScoreIt)
{
    struct Case {
        std::string model;
        float level;  // uptake above which the stand-in calls it specific
    };
    const std::size_t n = 160 * 160 * 96;
    for (const Case& c : {Case{"models/decouple/abeta.onnx", 1.0f}, Case{"models/decouple/tau.onnx", 1.15f}}) {
        auto session = open(c.model);
        // Half the grid is "brain" with little or much specific uptake.
        for (const float excess : {0.01f, 0.9f}) {
            SCOPED_TRACE(c.model + " excess " + std::to_string(excess));
            std::vector<float> pet(n, 0.f);
            std::fill(pet.begin(), pet.begin() + n / 2, c.level + excess);
            auto out = OnnxTestRun::run(
                *session, {{"PET", pet.data(), n, kAdni}},
                {"stripped_AD_images_cal", "stripped_component_cal", "AD_prob_map_cal", "AD_prob", "ADAD_scores_cal"});
            ASSERT_EQ(out.at("stripped_AD_images_cal").values.size(), n);
            ASSERT_EQ(out.at("stripped_component_cal").values.size(), n);
            ASSERT_EQ(out.at("AD_prob_map_cal").values.size(), n);
            ASSERT_EQ(out.at("AD_prob").values.size(), 1u);
            ASSERT_EQ(out.at("ADAD_scores_cal").values.size(), 1u);
            EXPECT_NEAR(out.at("stripped_component_cal").values[0], excess, 1e-6);
            EXPECT_NEAR(out.at("stripped_AD_images_cal").values[0], c.level, 1e-6);
            EXPECT_GT(out.at("AD_prob_map_cal").values[0], 0.f);
            EXPECT_FLOAT_EQ(out.at("AD_prob_map_cal").values[n - 1], 0.f);
            // Float sums over 2.4 million voxels: allow their rounding.
            EXPECT_NEAR(out.at("ADAD_scores_cal").values[0], excess, 2e-3);
            if (excess < 0.5f) {
                EXPECT_LT(out.at("AD_prob").values[0], 0.1f);
            } else {
                EXPECT_GT(out.at("AD_prob").values[0], 0.9f);
            }
        }
    }
}

TEST(DataKitModelsTest, BenchmarkModelRunsOnThePaddedGrid)
{
    std::vector<float> a(V, 0.1f), b(V, 0.2f), raw = box({20, 30, 20}, {50, 60, 50}, 1.f);
    auto session = open("models/registration/affine_voxelmorph_benchmark.onnx");
    auto out = OnnxTestRun::run(
        *session,
        {{"input", a.data(), V, kPadded}, {"template", b.data(), V, kPadded}, {"input_raw", raw.data(), V, kPadded}},
        {"warped"});
    ASSERT_EQ(out.at("warped").values.size(), V);
    // A near-identity affine: the box stays where it was.
    EXPECT_NEAR(out.at("warped").values[at(45, 60, 45)], 1.f, 1e-3);
    EXPECT_NEAR(out.at("warped").values[at(5, 5, 5)], 0.f, 1e-3);
}
