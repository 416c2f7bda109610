/*
 * Runs one set of bad inputs through four metric calculators and compares the exception texts. The
 * calculators' input aggregates take different numbers of trailing maps, so a lambda per table row
 * hides that behind the common Check signature. messageOf turns the outcome of a call into a
 * string, and the test builds the expected text from the row's name, so a further calculator needs
 * a row and no new test.
 */
#include "metrics/centaur/CenTauRCalculator.h"
#include "metrics/centaurz/CenTauRzCalculator.h"
#include "metrics/centiloid/CentiloidCalculator.h"
#include "metrics/suvr/SUVrCalculator.h"

#include "metrics/RegionScene.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <functional>
#include <stdexcept>

namespace {

using Check = std::function<void(Common::FloatImagePointer, const std::string&, const std::string&)>;

struct CalculatorCase {
    const char* name;
    Check calculate;
};

// Each calculator checks its own input before reading any file, naming
// itself: the image first, then the two mask paths.
const CalculatorCase kCalculators[] = {
    {"SUVrCalculator",
     [](auto image, auto& voi, auto& ref) {
         SUVrCalculator().calculate({image, voi, ref});
     }},
    {"CentiloidCalculator",
     [](auto image, auto& voi, auto& ref) {
         CentiloidCalculator().calculate({image, voi, ref, {}});
     }},
    {"CenTauRCalculator",
     [](auto image, auto& voi, auto& ref) {
         CenTauRCalculator().calculate({image, voi, ref, {}});
     }},
    {"CenTauRzCalculator",
     [](auto image, auto& voi, auto& ref) {
         CenTauRzCalculator().calculate({image, voi, ref, {}, {}});
     }},
};

std::string messageOf(const Check& calculate, Common::FloatImagePointer image, const std::string& voi,
                      const std::string& ref)
{
    // Another exception type is not caught here and escapes to the test; a call that throws
    // nothing gives the fallback text, which matches neither expected message.
    try {
        calculate(image, voi, ref);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no std::invalid_argument";
}

TEST(CalculatorPreconditionTest, ImageIsCheckedBeforeMaskPaths)
{
    const auto image = MetricsTest::makeImage([](int, int, int) { return 1.0f; });
    for (const CalculatorCase& c : kCalculators) {
        SCOPED_TRACE(c.name);
        const std::string imageMessage = std::string(c.name) + " requires a spatially normalized image";
        const std::string maskMessage = std::string(c.name) + " requires VOI and reference masks";
        // With everything missing, either message would fit, so this pins the order: the image is
        // reported first.
        EXPECT_EQ(messageOf(c.calculate, nullptr, "", ""), imageMessage);
        EXPECT_EQ(messageOf(c.calculate, nullptr, "voi.nii", "ref.nii"), imageMessage);
        EXPECT_EQ(messageOf(c.calculate, image, "", "ref.nii"), maskMessage);
        EXPECT_EQ(messageOf(c.calculate, image, "voi.nii", ""), maskMessage);
    }
}

}  // namespace
