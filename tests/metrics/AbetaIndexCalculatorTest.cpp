#include "metrics/abetaindex/AbetaIndexCalculator.h"

#include "metrics/TwoGridScene.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {

using MetricsTest::onImageGrid;
using MetricsTest::onTemplateGrid;

float meanField(double x, double y, double z)
{
    return static_cast<float>(2.0 + 0.05 * x - 0.02 * y + 0.03 * z);
}

float pc1Field(double x, double y, double)
{
    return static_cast<float>(0.5 + 0.2 * x - 0.05 * y);
}

// Not orthogonal to PC1, so leaving it out or adding it changes the index.
float pc2Field(double, double y, double z)
{
    return static_cast<float>(0.3 + 0.1 * y + 0.02 * z);
}

// The three templates on the template grid, the image on the image grid.
class AbetaIndexCalculatorTest : public testing::Test {
protected:
    AbetaIndexCalculatorTest()
    {
        input.meanTemplatePath = MetricsTest::saveIn(dir, "mean.nii.gz", onTemplateGrid(meanField));
        input.pc1TemplatePath = MetricsTest::saveIn(dir, "pc1.nii.gz", onTemplateGrid(pc1Field));
        input.pc2TemplatePath = MetricsTest::saveIn(dir, "pc2.nii.gz", onTemplateGrid(pc2Field));
    }

    // mean + pc2 + index * pc1 at every voxel.
    static Common::FloatImagePointer withIndex(double index)
    {
        return onImageGrid([=](double x, double y, double z) {
            return static_cast<float>(meanField(x, y, z) + pc2Field(x, y, z) + index * pc1Field(x, y, z));
        });
    }

    std::string failure()
    {
        try {
            AbetaIndexCalculator().calculate(input);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }

    TestSupport::TemporaryDirectory dir;
    AbetaIndexCalculator::Input input;
};

// The templates are resampled onto the image's grid; the index may be
// negative and any letter case of AV45 is accepted, the key staying "AV45".
TEST_F(AbetaIndexCalculatorTest, ProjectsTheImageOntoPc1)
{
    const std::pair<double, const char*> cases[] = {{0.75, "AV45"}, {-1.25, "av45"}, {0.0, "Av45"}};
    for (const auto& [index, tracer] : cases) {
        SCOPED_TRACE(tracer);
        input.image = withIndex(index);
        input.tracer = tracer;
        const auto result = AbetaIndexCalculator().calculate(input);
        EXPECT_EQ(result.name, "AbetaIndex");
        EXPECT_NEAR(result.value, index, 1e-5);
        ASSERT_EQ(result.values.size(), 1u);
        EXPECT_EQ(result.values.at("AV45"), static_cast<float>(result.value));
    }
}

// NaN and infinite image voxels take no part; the others still give the
// index exactly.
TEST_F(AbetaIndexCalculatorTest, NonFiniteVoxelsTakeNoPart)
{
    const auto image = withIndex(0.4);
    MetricsTest::voxelAt(image, 0, 0, 0) = std::numeric_limits<float>::quiet_NaN();
    MetricsTest::voxelAt(image, 3, 2, 1) = std::numeric_limits<float>::infinity();
    MetricsTest::voxelAt(image, 5, 4, 3) = -std::numeric_limits<float>::infinity();
    input.image = image;
    EXPECT_NEAR(AbetaIndexCalculator().calculate(input).value, 0.4, 1e-5);
}

TEST_F(AbetaIndexCalculatorTest, Failures)
{
    const std::string missing = dir.file("missing.nii.gz");
    const std::string zeroPc1 =
        MetricsTest::saveIn(dir, "zero.nii.gz", onTemplateGrid([](double, double, double) { return 0.0f; }));
    struct Case {
        const char* name;
        std::function<void(AbetaIndexCalculator::Input&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"no image", [](auto& in) { in.image = nullptr; },
         "AbetaIndexCalculator requires a spatially normalized image."},
        // The tracer is refused before any template is read.
        {"tracer FBP",
         [&](auto& in) {
             in.tracer = "FBP";
             in.meanTemplatePath = missing;
         },
         "AbetaIndex currently supports only the AV45 tracer."},
        {"PC1 zero everywhere", [&](auto& in) { in.pc1TemplatePath = zeroPc1; },
         "AbetaIndex PC1 template has no usable support."},
        {"every voxel NaN",
         [](auto& in) {
             in.image = onImageGrid([](double, double, double) { return std::numeric_limits<float>::quiet_NaN(); });
         },
         "AbetaIndex PC1 template has no usable support."},
        {"PC2 template missing", [&](auto& in) { in.pc2TemplatePath = missing; }, "Cannot open NIfTI file: " + missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AbetaIndexCalculator::Input saved = input;
        input.image = withIndex(0.5);
        c.arrange(input);
        EXPECT_EQ(failure(), c.message);
        input = saved;
    }
}

}  // namespace
