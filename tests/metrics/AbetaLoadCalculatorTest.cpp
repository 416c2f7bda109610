#include "metrics/abetaload/AbetaLoadCalculator.h"

#include "metrics/MetricServiceFakes.h"
#include "metrics/TwoGridScene.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

using MetricsTest::onImageGrid;
using MetricsTest::onTemplateGrid;

float nsField(double x, double, double z)
{
    return static_cast<float>(1.0 + 0.1 * x + 0.05 * z);
}

float kField(double x, double y, double)
{
    return static_cast<float>(0.5 + 0.2 * y - 0.03 * x);
}

// Both reference masks below have their voxel centres around (4.5, 4.5, 3.5).
const double kNsAtReference = 1.0 + 0.45 + 0.175;
const double kKAtReference = 0.5 + 0.9 - 0.135;

bool inImageGridBox(double x, double y, double z)
{
    return x > 2.0 && x < 7.0 && y > 2.0 && y < 7.0 && z > 2.0 && z < 5.0;
}

bool inTemplateGridBox(double x, double y, double z)
{
    return x > 2.5 && x < 6.5 && y > 2.5 && y < 6.5 && z > 1.5 && z < 5.5;
}

// NS and K templates on the template grid; the image and, unless a test
// says otherwise, the whole-cerebral mask on the image grid.
class AbetaLoadCalculatorTest : public testing::Test {
protected:
    AbetaLoadCalculatorTest()
    {
        useTemplates(onTemplateGrid(nsField), onTemplateGrid(kField));
        useMask(onImageGrid([](double x, double y, double z) { return inImageGridBox(x, y, z) ? 1.0f : 0.0f; }));
    }

    void useTemplates(const Common::FloatImagePointer& ns, const Common::FloatImagePointer& k)
    {
        configuration->values["templates.abeta_ns"] = MetricsTest::saveIn(dir, "ns.nii.gz", ns);
        configuration->values["templates.abeta_k"] = MetricsTest::saveIn(dir, "k.nii.gz", k);
    }

    void useMask(const Common::FloatImagePointer& mask)
    {
        configuration->values["masks.whole_cerebral"] = MetricsTest::saveIn(dir, "reference.nii.gz", mask);
    }

    // An image that is scale * (a * NS + b * K) at every voxel.
    static Common::FloatImagePointer mixture(double a, double b, double scale = 2.5)
    {
        return onImageGrid([=](double x, double y, double z) {
            return static_cast<float>(scale * (a * nsField(x, y, z) + b * kField(x, y, z)));
        });
    }

    Pipeline::Metrics::MetricResult calculate(const Common::FloatImagePointer& image)
    {
        return AbetaLoadCalculator(configuration).calculate(image);
    }

    std::string failure(const Common::FloatImagePointer& image)
    {
        try {
            calculate(image);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }

    TestSupport::TemporaryDirectory dir;
    std::shared_ptr<MetricsTest::FakeConfiguration> configuration = std::make_shared<MetricsTest::FakeConfiguration>();
};

// The templates are resampled onto the image's grid and the image onto the
// mask's grid; the scaled image is fitted exactly, each coefficient clamped
// at 0 on its own.
TEST_F(AbetaLoadCalculatorTest, FitsTheScaledImageWithBothTemplates)
{
    struct Case {
        double a, b;
        bool maskOnTemplateGrid;
    };
    const Case cases[] = {
        {1.0, 0.5, false}, {1.0, 0.5, true}, {0.8, 0.0, false}, {-0.5, 1.0, false}, {1.0, -0.2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b << " mask on template grid "
                                        << c.maskOnTemplateGrid);
        if (c.maskOnTemplateGrid) {
            useMask(
                onTemplateGrid([](double x, double y, double z) { return inTemplateGridBox(x, y, z) ? 1.0f : 0.0f; }));
        }
        const double reference = c.a * kNsAtReference + c.b * kKAtReference;
        const double ns = std::max(0.0, c.a / reference);
        const double k = std::max(0.0, c.b / reference);

        const auto result = calculate(mixture(c.a, c.b));

        EXPECT_EQ(result.name, "AbetaLoad");
        EXPECT_NEAR(result.value, k, 1e-5);
        ASSERT_EQ(result.values.size(), 2u);
        EXPECT_EQ(result.values.begin()->first, "Abeta_load");
        EXPECT_EQ(result.values.at("Abeta_load"), static_cast<float>(result.value));
        EXPECT_NEAR(result.values.at("NS"), ns, 1e-5);
        if (ns == 0.0) {
            EXPECT_EQ(result.values.at("NS"), 0.0f);
        }
        if (k == 0.0 && c.b < 0.0) {
            EXPECT_EQ(result.value, 0.0);
        }
    }
}

// Singular normal equations fall back to a separate fit of each template;
// a sum of squares at or below 1e-8 gives 0.
TEST(AbetaLoadSolve, FallbackBranches)
{
    struct Case {
        const char* name;
        AbetaLoadCalculator::Sums sums;
        double ns, k;
    };
    const Case cases[] = {
        {"regular", {9, 4.0, 1.0, 0.0, 8.0, 3.0}, 2.0, 3.0},
        {"proportional templates", {9, 1.0, 4.0, 2.0, 3.0, 4.0}, 3.0, 1.0},
        {"NS below the threshold", {9, 1e-9, 2.0, 0.0, 5.0, 3.0}, 0.0, 1.5},
        {"K below the threshold", {9, 2.0, 1e-9, 0.0, 3.0, 7.0}, 1.5, 0.0},
        {"both below the threshold", {9, 1e-9, 1e-9, 1e-9, 1.0, 1.0}, 0.0, 0.0},
        {"negative NS", {9, 1.0, 1.0, 0.0, -2.0, 3.0}, 0.0, 3.0},
        {"negative K in the fallback", {9, 1.0, 4.0, 2.0, 3.0, -4.0}, 3.0, 0.0},
        {"not a number", {9, 1.0, 1.0, 0.0, std::nan(""), 3.0}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fit = AbetaLoadCalculator::solve(c.sums);
        EXPECT_DOUBLE_EQ(fit.ns, c.ns);
        EXPECT_DOUBLE_EQ(fit.k, c.k);
    }
}

// Proportional templates (K = 2 NS) reach the fallback through the sums of a
// real image: the image 1.5 * scaled NS gives ns 1.5 and k 0.75.
TEST_F(AbetaLoadCalculatorTest, ProportionalTemplatesFitSeparately)
{
    useTemplates(onTemplateGrid(nsField),
                 onTemplateGrid([](double x, double y, double z) { return 2.0f * nsField(x, y, z); }));
    const auto result = calculate(mixture(1.5, 0.0));
    EXPECT_NEAR(result.values.at("NS"), 1.0 / kNsAtReference, 1e-5);
    EXPECT_NEAR(result.value, 0.5 / kNsAtReference, 1e-5);
}

// NaN and infinite voxels of the image outside the reference region take no
// part: the fit of the other voxels stays exact. (Templates are read from
// files, whose NaN and infinite voxels the NIfTI reader turns into 0.)
TEST_F(AbetaLoadCalculatorTest, NonFiniteVoxelsTakeNoPart)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto image = mixture(1.0, 0.5);
    MetricsTest::voxelAt(image, 0, 0, 0) = nan;
    MetricsTest::voxelAt(image, 5, 4, 3) = inf;
    MetricsTest::voxelAt(image, 5, 0, 0) = -inf;

    const double reference = kNsAtReference + 0.5 * kKAtReference;
    const auto result = calculate(image);
    EXPECT_NEAR(result.values.at("NS"), 1.0 / reference, 1e-5);
    EXPECT_NEAR(result.value, 0.5 / reference, 1e-5);
}

// What the reference region and the templates can do to a run; a
// non-positive reference fails before the templates are read.
TEST_F(AbetaLoadCalculatorTest, FailuresOfTheReferenceAndTheTemplates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto plant = [](float value) {
        auto image = mixture(1.0, 0.5);
        MetricsTest::voxelAt(image, 2, 2, 1) = value;  // inside the reference box
        return image;
    };
    const auto zero = [](double, double, double) { return 0.0f; };
    const std::string nonPositive = "Reference mean is non-positive for AbetaLoad normalization.";
    const std::string noVoxels = "No valid voxels found for AbetaLoad decomposition.";

    struct Case {
        const char* name;
        std::function<Common::FloatImagePointer()> image;
        std::function<void()> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"image 0 in the reference, templates missing", [&] { return mixture(0.0, 0.0); },
         [&] { configuration->values["templates.abeta_ns"] = dir.file("missing.nii"); }, nonPositive},
        {"negative reference", [&] { return mixture(-1.0, 0.0); }, [] {}, nonPositive},
        {"infinite voxel in the reference", [&] { return plant(inf); }, [] {}, nonPositive},
        {"NaN voxel in the reference", [&] { return plant(nan); }, [] {}, noVoxels},
        {"mask without a voxel equal to 1", [&] { return mixture(1.0, 0.5); },
         [&] { useMask(onImageGrid([](double, double, double) { return 2.0f; })); }, nonPositive},
        {"templates 0 everywhere", [&] { return mixture(1.0, 0.5); },
         [&] { useTemplates(onTemplateGrid(zero), onTemplateGrid(zero)); }, noVoxels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(failure(c.image()), c.message);
        useTemplates(onTemplateGrid(nsField), onTemplateGrid(kField));
        useMask(onImageGrid([](double x, double y, double z) { return inImageGridBox(x, y, z) ? 1.0f : 0.0f; }));
    }
    try {
        calculate(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "AbetaLoadCalculator requires a spatially normalized image.");
    }
    configuration->values["templates.abeta_k"] = dir.path().string();  // a directory
    EXPECT_ANY_THROW(calculate(mixture(1.0, 0.5)));
}

}  // namespace
