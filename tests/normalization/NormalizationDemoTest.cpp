// The normalization service on the data kit's demo PET with the kit's
// stand-in models, templates and masks, all found beside the executable as
// the program finds them.

#include "normalization/SpatialNormalizationService.h"

#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "config/Configuration.h"
#include "normalization/NormalizationTestImages.h"

#include <gtest/gtest.h>

#include <itkImage.h>
#include <itkImageRegionConstIterator.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Common::FloatImagePointer;
using Pipeline::SpatialNormalizationRequest;

// The build has to define this macro as a string literal. The demo images and the truth file are
// read below it, while masks and templates are found through the configuration.
const std::string kKit = RIDIZOVE_RUNTIME_DIR;

// A true SUVr of a demo case, from the kit's truth file.
double trueSuvr(const std::string& demoCase, const std::string& truthKey)
{
    std::ifstream file(kKit + "/demo/truth.json");
    std::stringstream text;
    text << file.rdbuf();
    const std::string json = text.str();
    const std::string key = "\"" + truthKey + "\": ";
    // A plain text search, not a JSON parser: it finds the quoted case name, then the first
    // matching key after it. The file must therefore put the keys after the case name with exactly
    // one space behind the colon, and each case must hold the key asked for, as the search runs on
    // to the end of the file.
    const auto at = json.find(key, json.find("\"" + demoCase + "\""));
    // An unreadable file, an unknown case and a missing key all end here, because a search in
    // empty text or from npos finds nothing.
    if (at == std::string::npos) {
        throw std::runtime_error("no true " + truthKey + " for " + demoCase);
    }
    // std::stod stops at the first character that is not part of the number, so the comma or brace
    // after it does no harm.
    return std::stod(json.substr(at + key.size()));
}

double suvr(const FloatImagePointer& image, const std::shared_ptr<IConfiguration>& config,
            const std::string& targetMask, const std::string& referenceMask)
{
    const FloatImagePointer target = Common::nifti::loadImage(config->getMaskPath(targetMask));
    const FloatImagePointer reference = Common::nifti::loadImage(config->getMaskPath(referenceMask));
    // The image is brought onto the target mask's grid once and then averaged under both masks, so
    // the reference mask has to lie on that same grid.
    const FloatImagePointer sampled = Common::image::resampleToMatch(target, image);
    return Common::image::calculateMeanInMask(sampled, target) / Common::image::calculateMeanInMask(sampled, reference);
}

// Stops at the first NaN or infinity.
bool allFinite(const FloatImagePointer& image)
{
    itk::ImageRegionConstIterator<Common::FloatImage> it(image, image->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it) {
        if (!std::isfinite(it.Get()))
            return false;
    }
    return true;
}

class NormalizationDemoTest : public ::testing::Test {
protected:
    // The NIfTI reader has to be registered before a test loads its first image. The members below
    // are already constructed when this runs.
    void SetUp() override { NormalizationTestImages::registerNiftiIO(); }

    // Declared before the service, which is built from it, since members are initialised in the
    // order of declaration. The pointer is shared: the identity test changes the model path
    // afterwards and relies on the service picking it up when it normalizes.
    std::shared_ptr<Configuration> config = std::make_shared<Configuration>();
    Pipeline::SpatialNormalizationService service{config};
};

TEST_F(NormalizationDemoTest, NativeDemoPetLandsOnTheTemplate)
{
    // The stand-in models undo the native copy's rotation and shift; what is
    // left is the blur of resampling twice (native grid to padded grid, then
    // the warp), which lowers a high-contrast case by about 1.7%.
    const struct {
        const char* demoCase;
        const char* truthKey;
        const char* targetMask;
        const char* referenceMask;
    } cases[] = {
        {"amyloid_negative", "suvr_ctx_whole_cerebellum", "centiloid_voi", "whole_cerebral"},
        {"amyloid_positive", "suvr_ctx_whole_cerebellum", "centiloid_voi", "whole_cerebral"},
        {"tau_positive", "suvr_centaur", "centaur_voi", "centaur_ref"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.demoCase);
        // The iterative run has to meet the same truth as the single pass.
        for (const bool iterative : {false, true}) {
            SpatialNormalizationRequest request;
            request.inputPath = kKit + "/demo/" + c.demoCase + "_native.nii.gz";
            request.iterative = iterative;
            const auto result = service.normalize(request);
            const double truth = trueSuvr(c.demoCase, c.truthKey);
            // The allowance is relative, 2.5% of the true ratio: a truth of 2.0 accepts 1.95 to
            // 2.05. It leaves some room above the expected loss of 1.7%.
            EXPECT_NEAR(suvr(result.normalizedImage, config, c.targetMask, c.referenceMask), truth, 0.025 * truth)
                << iterative;
        }
    }
}

// The cropped template space is the box of the padded grid: with the kit's
// identity model, a template-space image comes back as it went in.
TEST_F(NormalizationDemoTest, IdentityModelReturnsTemplateSpaceImagesUnchanged)
{
    // Must come before normalize, as it replaces the model that would otherwise undo a rotation
    // and shift this image does not have.
    config->setString("models.affine_voxelmorph", "models/testing/affine_voxelmorph_identity.onnx");
    SpatialNormalizationRequest request;
    request.inputPath = kKit + "/demo/amyloid_positive_template.nii.gz";
    request.manualFov = true;
    const auto result = service.normalize(request);
    const FloatImagePointer in = result.rigidImage;
    const FloatImagePointer out = result.normalizedImage;
    // Ends the test on a size mismatch; the loop below checks only one iterator for its end while
    // advancing both.
    ASSERT_EQ(out->GetLargestPossibleRegion().GetSize(), in->GetLargestPossibleRegion().GetSize());
    const FloatImagePointer padded = Common::nifti::loadImage(config->getTemplatePath("padded"));
    itk::Point<double, 3> boxOrigin;
    // Voxel (8, 16, 8) of the padded grid is the first voxel of the cropped box, so its physical
    // position must be the output's origin. That match is exact, while the input's own origin need
    // only agree to 1e-4 mm.
    padded->TransformIndexToPhysicalPoint(Common::FloatImage::IndexType{{8, 16, 8}}, boxOrigin);
    EXPECT_EQ(out->GetOrigin(), boxOrigin);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_NEAR(out->GetOrigin()[i], in->GetOrigin()[i], 1e-4);
    itk::ImageRegionConstIterator<Common::FloatImage> a(in, in->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<Common::FloatImage> b(out, out->GetLargestPossibleRegion());
    double worst = 0.0;
    for (; !a.IsAtEnd(); ++a, ++b)
        worst = std::max(worst, std::abs(double(a.Get()) - double(b.Get())));
    EXPECT_LT(worst, 1e-3);
}

// Each row sets its flags on a fresh request, so nothing carries over between kinds. The rows that
// set manualFov or skipNormalization get the image already in template space, the others the
// native one.
TEST_F(NormalizationDemoTest, ServesEveryRequestKind)
{
    const std::string native = kKit + "/demo/amyloid_positive_native.nii.gz";
    const std::string templateSpace = kKit + "/demo/amyloid_positive_template.nii.gz";
    const itk::Size<3> cropped{{79, 95, 79}};
    // Read from the template instead of written out, so the expectation follows the kit. The ADNI
    // PET Core rows must end on this grid for each tracer, even when normalization itself is
    // skipped.
    const itk::Size<3> adni =
        Common::nifti::loadImage(config->getTemplatePath("adni_pet_core"))->GetLargestPossibleRegion().GetSize();
    const struct {
        const char* name;
        std::string input;
        std::function<void(SpatialNormalizationRequest&)> flags;
        itk::Size<3> size;
    } cases[] = {
        {"plain", native, [](auto&) {}, cropped},
        {"iterative", native, [](auto& r) { r.iterative = true; }, cropped},
        {"manual field of view", templateSpace, [](auto& r) { r.manualFov = true; }, cropped},
        {"rigid only", native, [](auto& r) { r.rigidOnly = true; }, {{120, 120, 76}}},
        {"iterative rigid only", native, [](auto& r) { r.rigidOnly = r.iterative = true; }, {{120, 120, 76}}},
        {"skip", templateSpace, [](auto& r) { r.skipNormalization = true; }, cropped},
        {"ADNI PET Core abeta", native, [](auto& r) { r.adniPetCore = true, r.tracer = "abeta"; }, adni},
        {"ADNI PET Core tau", native, [](auto& r) { r.adniPetCore = true, r.tracer = "tau"; }, adni},
        {"ADNI PET Core dat", native, [](auto& r) { r.adniPetCore = true, r.tracer = "dat"; }, adni},
        {"ADNI PET Core fdg", native, [](auto& r) { r.adniPetCore = true, r.tracer = "fdg"; }, adni},
        {"ADNI PET Core after skip", templateSpace,
         [](auto& r) { r.skipNormalization = r.adniPetCore = true, r.tracer = "abeta"; }, adni},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialNormalizationRequest request;
        request.inputPath = c.input;
        c.flags(request);
        const auto result = service.normalize(request);
        // Both images must be set for each kind, including rigid only and skip. A null pointer
        // ends the test here, before the normalized image is dereferenced below.
        ASSERT_TRUE(result.rigidImage);
        ASSERT_TRUE(result.normalizedImage);
        EXPECT_EQ(result.normalizedImage->GetLargestPossibleRegion().GetSize(), c.size);
        EXPECT_TRUE(allFinite(result.normalizedImage));
    }
}

}  // namespace
