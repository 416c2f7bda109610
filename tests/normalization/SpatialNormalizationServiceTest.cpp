/*
 * Tests the service that loads a PET image, normalizes it as the request's flags ask, and can then
 * resample and scale it for ADNI PET Core. The fixture writes small synthetic templates and masks
 * whose regions have known values, so expected results follow from simple division. Flag handling
 * is proved through broken models, headers, object identity and trace events. The service shares
 * its configuration with the fixture, which lets a test replace models or masks after the service
 * has been created.
 */
#include "normalization/SpatialNormalizationService.h"

#include "common/DebugReporter.h"
#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "core/Bootstrap.h"
#include "normalization/NormalizationFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <itkImage.h>
#include <itkImageRegionConstIterator.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

using Common::FloatImagePointer;
using Pipeline::SpatialNormalizationRequest;
using Pipeline::SpatialNormalizationService;
using ::testing::ThrowsMessage;

// Template-space regions: the cerebellar grey reference low in z, the
// occipital reference at the back above it.
bool inGray(const itk::Point<double, 3>& p)
{
    return p[2] < -40.0;
}
bool inOccipital(const itk::Point<double, 3>& p)
{
    // The bound on z complements the one in inGray, so no point belongs to both regions.
    return p[1] < -60.0 && p[2] >= -40.0;
}

std::vector<float> voxels(const FloatImagePointer& image)
{
    std::vector<float> values;
    itk::ImageRegionConstIterator<Common::FloatImage> it(image, image->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
        values.push_back(it.Get());
    return values;
}

class SpatialNormalizationServiceTest : public ::testing::Test {
protected:
    // The service member already exists when this runs. It still finds the template and masks
    // registered here, because it works on the same configuration object.
    void SetUp() override
    {
        // Only the geometry of this template counts: no expected value contains its constant 7.
        // Voxel centres run from -96 to 92 in x and y and from -64 to 60 in z.
        adniGrid = NormalizationTestImages::makeAxisAligned(itk::Size<3>{{48, 48, 32}}, 4.0, -96.0, -96.0, -64.0,
                                                            [](const itk::Point<double, 3>&) { return 7.0f; });
        save(adniGrid, "adni_pet_core", files.config->templates);
        save(files.croppedGrid([](const auto& p) { return inGray(p) ? 1.0f : 0.0f; }), "cerebral_gray",
             files.config->masks);
        save(files.croppedGrid([](const auto& p) { return inOccipital(p) ? 1.0f : 0.0f; }), "dat_occipital_ref",
             files.config->masks);
        // The mean is exactly 2 over the grey region and exactly 4 over the occipital one.
        // Elsewhere a slope along x, for example 1.5 at x = 50, makes a misplaced resampling
        // visible.
        templateSpace = files.croppedGrid([](const auto& p) {
            return inGray(p) ? 2.0f : inOccipital(p) ? 4.0f : 1.0f + 0.01f * static_cast<float>(p[0]);
        });
        templateSpacePath = files.scratch.file("template_space.nii");
        Common::nifti::saveImage(templateSpace, templateSpacePath);
    }

    // Writes the image into the scratch directory and registers its path under the same name. An
    // earlier file of that name is overwritten.
    void save(const FloatImagePointer& image, const std::string& name, std::map<std::string, std::string>& names)
    {
        names[name] = files.scratch.file(name + ".nii");
        Common::nifti::saveImage(image, names[name]);
    }

    // The service reads its own copy from the input path, so the fixture's image keeps the
    // original header and can serve as the reference.
    bool headerIsFromFile(const FloatImagePointer& image) const
    {
        return image->GetOrigin() == files.pet->GetOrigin() && image->GetDirection() == files.pet->GetDirection();
    }

    // The service is built from files.config, so files has to be declared before it.
    NormalizationFixture files;
    SpatialNormalizationService service{files.config};
    FloatImagePointer adniGrid;
    FloatImagePointer templateSpace;
    std::string templateSpacePath;
};

TEST_F(SpatialNormalizationServiceTest, RequestFlagsChooseTheNormalization)
{
    enum Expect { FromFile, Rewritten };
    // The tracer "bogus" in two rows is a tripwire: the ADNI PET Core step refuses unknown
    // tracers, so those requests succeed only if the step is really suppressed.
    const struct {
        const char* name;
        std::function<void(SpatialNormalizationRequest&)> flags;
        std::vector<std::string> brokenModels;  // prove that the request never loads them
        Expect header;
        bool sameObject;         // normalizedImage is rigidImage
        std::string rigidStage;  // expected in the trace; empty: no rigid step
    } cases[] = {
        {"skip wins over rigid only and ADNI PET Core",
         [](auto& r) { r.skipNormalization = r.rigidOnly = r.adniPetCore = true, r.tracer = "bogus"; },
         {"rigid", "affine_voxelmorph"},
         FromFile,
         true,
         ""},
        {"rigid only suppresses ADNI PET Core",
         [](auto& r) { r.rigidOnly = r.adniPetCore = true, r.tracer = "bogus"; },
         {"affine_voxelmorph"},
         Rewritten,
         true,
         "rigid.align.begin"},
        {"iterative rigid only",
         [](auto& r) { r.rigidOnly = r.iterative = true; },
         {"affine_voxelmorph"},
         Rewritten,
         true,
         "rigid.align_iterative.begin"},
        {"manual field of view ignores iterative",
         [](auto& r) { r.manualFov = r.iterative = true; },
         {"rigid"},
         FromFile,
         false,
         ""},
        {"iterative", [](auto& r) { r.iterative = true; }, {}, Rewritten, false, "rigid.align_iterative.begin"},
        {"plain", [](auto&) {}, {}, Rewritten, false, "rigid.align.begin"},
    };
    const auto models = files.config->models;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the intact model paths, because the previous one may have broken
        // some of them.
        files.config->models = models;
        for (const auto& name : c.brokenModels)
            files.breakModel(name);
        std::ostringstream trace;
        SpatialNormalizationRequest request;
        request.inputPath = files.petPath;
        // A reporter and stream per case keep event counts from adding up across cases.
        request.debugReporter = std::make_shared<Common::debug::DebugReporter>("req", trace);
        c.flags(request);

        const auto result = service.normalize(request);
        EXPECT_EQ(headerIsFromFile(result.rigidImage), c.header == FromFile);
        // Alignment may change the header but not the voxels, so these must equal the input
        // whichever flags are set.
        EXPECT_EQ(voxels(result.rigidImage), voxels(files.pet));
        if (c.sameObject) {
            // Identity of the pointers is meant here: when no warp runs, both results are one
            // object.
            EXPECT_EQ(result.normalizedImage, result.rigidImage);
        } else {
            EXPECT_EQ(result.normalizedImage->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{79, 95, 79}}));
        }
        const auto events = NormalizationFixture::traceEvents(trace.str());
        // The guard has to be fatal, since the next lines index into the vector.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[1], "load_input.begin");
        EXPECT_EQ(events[2], "load_input.end");
        // The events were reduced to their names, so the path that follows the name can only be
        // found in the raw trace.
        EXPECT_NE(trace.str().find("load_input.begin " + files.petPath + "\n"), std::string::npos);
        // Skipping takes precedence, so a request with both flags set must not show the rigid-only
        // stage.
        const bool rigidOnly = request.rigidOnly && !request.skipNormalization;
        EXPECT_EQ(std::count(events.begin(), events.end(), "normalize.rigid_only.begin"), rigidOnly ? 1 : 0);
        if (c.rigidStage.empty()) {
            // Only names that begin with "rigid." count, so a stage such as normalize.rigid_only
            // is not mistaken for an alignment.
            EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                    [](const std::string& e) { return e.rfind("rigid.", 0) == 0; }),
                      0);
        } else {
            EXPECT_EQ(std::count(events.begin(), events.end(), c.rigidStage), 1);
        }
    }
}

TEST_F(SpatialNormalizationServiceTest, IterationSettingsReachTheRigidStep)
{
    std::ostringstream trace;
    SpatialNormalizationRequest request;
    request.inputPath = files.petPath;
    request.rigidOnly = request.iterative = true;
    // The settings are checked through the trace text, where the threshold 0.5 appears with six
    // decimals.
    request.maxIterations = 1;
    request.convergenceThreshold = 0.5f;
    request.debugReporter = std::make_shared<Common::debug::DebugReporter>("req", trace);
    service.normalize(request);
    EXPECT_NE(trace.str().find("max_iter=1 threshold=0.500000"), std::string::npos) << trace.str();
}

TEST_F(SpatialNormalizationServiceTest, AdniPetCoreScalesByTheTracersReference)
{
    // With both models broken, the test passes only if skipping keeps the service from loading
    // either of them.
    files.breakModel("rigid");
    files.breakModel("affine_voxelmorph");
    const FloatImagePointer resampled = Common::image::resampleToMatch(adniGrid, templateSpace);
    // This is resampled a second time on purpose: the global mean normalization changes its
    // argument in place and would otherwise spoil the image that the other tracers are compared
    // with.
    FloatImagePointer fdg = Common::image::resampleToMatch(adniGrid, templateSpace);
    Common::image::normalizeFdgIterativeGlobalMean(fdg);

    // The reference is the mean of templateSpace inside the tracer's mask. A resampled voxel of 4
    // therefore becomes 2 for abeta and tau, but 1 for dat.
    const struct {
        const char* tracer;
        float reference;  // 0: the FDG global mean
    } cases[] = {{"abeta", 2.0f}, {"tau", 2.0f}, {"dat", 4.0f}, {"fdg", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tracer);
        SpatialNormalizationRequest request;
        request.inputPath = templateSpacePath;
        request.skipNormalization = true;
        request.adniPetCore = true;
        request.tracer = c.tracer;
        const auto result = service.normalize(request);

        EXPECT_EQ(result.rigidImage->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{79, 95, 79}}));
        EXPECT_EQ(voxels(result.rigidImage), voxels(templateSpace));
        const FloatImagePointer out = result.normalizedImage;
        EXPECT_EQ(out->GetLargestPossibleRegion().GetSize(), adniGrid->GetLargestPossibleRegion().GetSize());
        EXPECT_EQ(out->GetOrigin(), adniGrid->GetOrigin());
        EXPECT_EQ(out->GetSpacing(), adniGrid->GetSpacing());
        // A reference of 0 selects the FDG image, which has already been scaled and must not be
        // divided again.
        std::vector<float> expected = voxels(c.reference > 0 ? resampled : fdg);
        if (c.reference > 0) {
            for (float& v : expected)
                v /= c.reference;
        }
        // Exact equality is possible because the expectation repeats the same resampling followed
        // by one float division.
        EXPECT_EQ(voxels(out), expected);
    }
}

TEST_F(SpatialNormalizationServiceTest, AdniPetCoreResamplesTheRigidImageAndMeasuresTheNormalizedOne)
{
    // Two different images tell the roles apart. The voxels must come from the first one,
    // files.pet, while the divisor 2 is the grey mean of the second one.
    const FloatImagePointer out = service.prepareAdniPetCoreImage(files.pet, templateSpace, "abeta");
    std::vector<float> expected = voxels(Common::image::resampleToMatch(adniGrid, files.pet));
    for (float& v : expected)
        v /= 2.0f;
    EXPECT_EQ(voxels(out), expected);
}

TEST_F(SpatialNormalizationServiceTest, AdniPetCoreRefusals)
{
    // Only the half of the region with positive x is NaN. The other half holds a valid 2, so the
    // refusal shows that NaN voxels are not simply left out of the mean.
    const FloatImagePointer nanInGray = files.croppedGrid(
        [](const auto& p) { return inGray(p) && p[0] > 0.0 ? std::numeric_limits<float>::quiet_NaN() : 2.0f; });
    // A mean of -1 is finite, so this reaches the refusal of negative references rather than the
    // NaN one.
    const FloatImagePointer negative = files.croppedGrid([](const auto&) { return -1.0f; });
    // Used as a mask, this has the labels 2 and 0 only. The reference is taken over label 1, so no
    // voxel is selected, although the mask is not empty.
    const FloatImagePointer noLabel = files.croppedGrid([](const auto& p) { return inGray(p) ? 2.0f : 0.0f; });
    const std::string gray = "Invalid cerebellar gray mean value for ADNI PET Core normalization";
    const std::string occipital = "Invalid occipital mean value for DAT PPMI-style normalization";
    const std::string tracerMessage = "ADNI PET Core tracer must be one of: abeta, tau, fdg, dat";

    const struct {
        const char* name;
        FloatImagePointer rigid;
        FloatImagePointer normalized;
        std::string tracer;
        // Rows that set this belong at the end of the table. Their masks are saved under the file
        // names that SetUp used, so the new contents stay on disk for whatever runs afterwards.
        FloatImagePointer grayMask;  // replaces both reference masks when set
        std::string message;
    } cases[] = {
        {"no rigid image", nullptr, templateSpace, "abeta", nullptr,
         "ADNI PET Core preparation requires rigid and normalized images"},
        {"no normalized image", files.pet, nullptr, "abeta", nullptr,
         "ADNI PET Core preparation requires rigid and normalized images"},
        {"tracer case matters", files.pet, templateSpace, "Abeta", nullptr, tracerMessage},
        {"FDG upper case", files.pet, templateSpace, "FDG", nullptr, tracerMessage},
        {"empty tracer", files.pet, templateSpace, "", nullptr, tracerMessage},
        {"NaN in the reference region", files.pet, nanInGray, "abeta", nullptr, gray},
        {"negative mean", files.pet, negative, "tau", nullptr, gray},
        {"negative occipital mean", files.pet, negative, "dat", nullptr, occipital},
        {"mask without label 1", files.pet, templateSpace, "tau", noLabel, gray},
        {"occipital mask without label 1", files.pet, templateSpace, "dat", noLabel, occipital},
    };
    const auto masks = files.config->masks;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files.config->masks = masks;
        if (c.grayMask) {
            save(c.grayMask, "cerebral_gray", files.config->masks);
            save(c.grayMask, "dat_occipital_ref", files.config->masks);
        }
        ::testing::internal::CaptureStderr();
        // The exception type differs between the refusals or is of no interest here, so any
        // std::exception is accepted and only its text is compared.
        try {
            service.prepareAdniPetCoreImage(c.rigid, c.normalized, c.tracer);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        ::testing::internal::GetCapturedStderr();
    }
}

TEST_F(SpatialNormalizationServiceTest, DebugWithoutReporterTracesThroughTheNormalizer)
{
    SpatialNormalizationRequest request;
    request.inputPath = files.petPath;
    request.debug = true;
    request.debugPrefix = files.scratch.file("dbg");

    ::testing::internal::CaptureStdout();
    // When normalization is skipped, no normalizer has to report anything, so the debug flag alone
    // must leave standard output empty.
    request.skipNormalization = true;
    service.normalize(request);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    // The same request is used again with only this flag changed, so the output and files below
    // are due to the normalizer taking over the debug settings.
    request.skipNormalization = false;
    service.normalize(request);
    const auto events = NormalizationFixture::traceEvents(::testing::internal::GetCapturedStdout());
    // front() on an empty vector is undefined, hence the fatal check first.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "debug_start");
    EXPECT_TRUE(std::filesystem::exists(request.debugPrefix + "_rigid.nii"));
    EXPECT_TRUE(std::filesystem::exists(request.debugPrefix + "_elastic_preprocessed.nii"));
}

TEST_F(SpatialNormalizationServiceTest, ConstructionAndInputFailures)
{
    EXPECT_THAT([] { SpatialNormalizationService(nullptr); },
                ThrowsMessage<std::invalid_argument>("SpatialNormalizationService requires a valid configuration"));
    SpatialNormalizationRequest request;
    request.inputPath = files.scratch.file("missing.nii");
    // Skipping spares the models but not the loading of the input, so the missing file must still
    // raise an error.
    request.skipNormalization = true;
    EXPECT_THROW(service.normalize(request), std::exception);
}

TEST(SpatialNormalizationServiceBootstrap, ContainerMakesOneServiceOverTheLoadedConfiguration)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto container = Pipeline::buildCoreContainer({"no-such.toml", false, "normalize"});
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    const auto service = container->resolve<Pipeline::ISpatialNormalizationService>();
    // The container hands out the interface, and the cast confirms which implementation stands
    // behind it.
    EXPECT_NE(std::dynamic_pointer_cast<SpatialNormalizationService>(service), nullptr);
    // Resolving twice must give the same pointer, so users of the container share one service.
    EXPECT_EQ(service, container->resolve<Pipeline::ISpatialNormalizationService>());
}

}  // namespace
