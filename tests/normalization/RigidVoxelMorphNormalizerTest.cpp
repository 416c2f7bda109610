/*
 * Exercises the normalizer that chains a rigid alignment with a VoxelMorph warp, and pins down
 * when each of the two parts is built, reused or rebuilt. The evidence is indirect: broken model
 * paths show that a part was not needed, debug images on disk show that a model was reached, and
 * trace events show the order of work. The rigid step changes the header of the image it is given,
 * so several tests compare headers with a fresh copy from disk. The configuration is shared with
 * the normalizer, and tests edit it between calls to steer what the next build finds.
 */
#include "normalization/RigidVoxelMorphNormalizer.h"

#include "common/DebugReporter.h"
#include "common/NiftiIO.h"
#include "normalization/NormalizationFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <itkImage.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace {

using Common::FloatImagePointer;
using ::testing::ElementsAre;
using ::testing::ThrowsMessage;

class RigidVoxelMorphNormalizerTest : public ::testing::Test {
protected:
    // The reference is read from disk each time because the fixture's own image is the object that
    // the rigid step may have rewritten. Comparing against that object would compare it with
    // itself.
    bool headerIsFromFile(const FloatImagePointer& result) const
    {
        const FloatImagePointer original = Common::nifti::loadImage(files.petPath);
        return result->GetOrigin() == original->GetOrigin() && result->GetDirection() == original->GetDirection();
    }

    // The order of these two members matters: members are initialised as declared, and image
    // copies its pointer from files.
    NormalizationFixture files;
    FloatImagePointer image = files.pet;
};

TEST_F(RigidVoxelMorphNormalizerTest, NameAndSupport)
{
    RigidVoxelMorphNormalizer normalizer(files.config);
    EXPECT_EQ(normalizer.getName(), "RigidVoxelMorph");
    // Support does not depend on the name, so even an empty one is accepted.
    for (const char* name : {"", "RigidVoxelMorph", "anything else"}) {
        EXPECT_TRUE(normalizer.isSupported(name)) << name;
    }
    EXPECT_THAT([] { RigidVoxelMorphNormalizer(nullptr); },
                ThrowsMessage<std::invalid_argument>("RigidVoxelMorphNormalizer requires configuration"));
    // The null configuration has to be refused with the same message whether or not a reporter is
    // given.
    std::ostringstream sink;
    EXPECT_THAT([&] { RigidVoxelMorphNormalizer(nullptr, std::make_shared<Common::debug::DebugReporter>("x", sink)); },
                ThrowsMessage<std::invalid_argument>("RigidVoxelMorphNormalizer requires configuration"));
}

// Each operation builds only the parts it needs: the unused part's model is
// missing, so building it would fail.
TEST_F(RigidVoxelMorphNormalizerTest, BuildsOnlyThePartsAnOperationNeeds)
{
    // The two flags in each row state which parts must exist afterwards. They also decide which
    // model is broken beforehand, so a row fails if its operation builds more than it declares.
    const struct {
        const char* name;
        std::function<FloatImagePointer(RigidVoxelMorphNormalizer&, FloatImagePointer)> run;
        bool rigid;
        bool voxelMorph;
    } cases[] = {
        {"rigid only", [](auto& n, auto x) { return n.normalizeRigidOnly(x); }, true, false},
        {"iterative rigid only", [](auto& n, auto x) { return n.normalizeIterativeRigidOnly(x, 5, 2.0f); }, true,
         false},
        {"manual field of view", [](auto& n, auto x) { return n.normalizeManualFOV(x); }, false, true},
        {"plain", [](auto& n, auto x) { return n.normalize(x); }, true, true},
        {"iterative", [](auto& n, auto x) { return n.normalizeIterative(x, 2, 2.0f); }, true, true},
    };
    const auto config = files.config;
    const auto models = config->models;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // breakModel changes the shared configuration, so each case starts again from the saved
        // paths. Otherwise the breakage of one case would carry over into the next.
        config->models = models;
        if (!c.rigid)
            files.breakModel("rigid");
        if (!c.voxelMorph)
            files.breakModel("affine_voxelmorph");
        RigidVoxelMorphNormalizer normalizer(config);
        // Every case needs its own image, since a rigid run leaves a rewritten header behind and
        // the header check below would then misjudge the next case.
        FloatImagePointer input = Common::nifti::loadImage(files.petPath);
        FloatImagePointer out = c.run(normalizer, input);
        EXPECT_EQ(normalizer.hasRigidPart(), c.rigid);
        EXPECT_EQ(normalizer.hasVoxelMorphPart(), c.voxelMorph);
        // The rigid step rewrites the caller's header; without it the header stays.
        EXPECT_EQ(headerIsFromFile(input), !c.rigid);
        if (c.voxelMorph) {
            EXPECT_EQ(out->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{79, 95, 79}}));
        } else {
            // Without the warp there is no resampling: the very object passed in comes back, not a
            // copy.
            EXPECT_EQ(out, input);
        }
    }
}

// The rigid part reads the padded template first: a crop that does not fit it
// is refused right then, before the rigid or the VoxelMorph model runs.
TEST_F(RigidVoxelMorphNormalizerTest, ACropOutsideTheTemplateIsRefusedBeforeAnyModelRuns)
{
    const struct {
        const char* name;
        std::function<FloatImagePointer(RigidVoxelMorphNormalizer&, FloatImagePointer)> run;
    } cases[] = {
        {"plain", [](auto& n, auto x) { return n.normalize(x); }},
        {"iterative", [](auto& n, auto x) { return n.normalizeIterative(x, 2, 2.0f); }},
        {"with intermediate results", [](auto& n, auto x) { return n.normalizeWithIntermediateResults(x).normalized; }},
        {"manual field of view", [](auto& n, auto x) { return n.normalizeManualFOV(x); }},
    };
    // With a start of 8 and a size of 200 the box would end at 208 along z, far beyond the 96
    // template voxels. The x and y extents still fit, ending at 87 and 111 of 96 and 128.
    files.config->setString("processing.crop_mni.size_z", "200");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate prefix per case keeps debug files of one case from being taken for those of
        // another.
        const std::string prefix = files.scratch.file(std::string("debug-") + c.name);
        RigidVoxelMorphNormalizer normalizer(files.config);
        ::testing::internal::CaptureStdout();
        normalizer.setDebugMode(true, prefix);
        FloatImagePointer input = Common::nifti::loadImage(files.petPath);
        EXPECT_THAT([&] { c.run(normalizer, input); },
                    ThrowsMessage<std::runtime_error>("The configured crop (processing.crop_mni start 8,16,8 size "
                                                      "79,95,200) lies outside the template grid of 96x128x96 voxels"));
        ::testing::internal::GetCapturedStdout();
        // An untouched header shows that the refusal came before the rigid step could write its
        // result.
        EXPECT_TRUE(headerIsFromFile(input));
        // Neither model got as far as the debug image of its input.
        for (const char* name : {"_rigid_preprocessed.nii", "_elastic_preprocessed.nii"}) {
            EXPECT_FALSE(std::filesystem::exists(prefix + name)) << name;
        }
    }
    // With a box that fits, the same run writes both.
    files.config->setString("processing.crop_mni.size_z", "79");
    // This is the counter-check: a z size of 79 ends at 87 of 96 and fits. Without it, the absence
    // of the files above could also be explained by wrong file names.
    const std::string prefix = files.scratch.file("debug-fits");
    RigidVoxelMorphNormalizer normalizer(files.config);
    ::testing::internal::CaptureStdout();
    normalizer.setDebugMode(true, prefix);
    normalizer.normalize(Common::nifti::loadImage(files.petPath));
    ::testing::internal::GetCapturedStdout();
    for (const char* name : {"_rigid_preprocessed.nii", "_elastic_preprocessed.nii"}) {
        EXPECT_TRUE(std::filesystem::exists(prefix + name)) << name;
    }
}

TEST_F(RigidVoxelMorphNormalizerTest, IntermediateResultsHoldTheInputObject)
{
    RigidVoxelMorphNormalizer normalizer(files.config);
    auto plain = normalizer.normalizeWithIntermediateResults(image);
    // This compares pointers, so the rigid result is the caller's image with a new header.
    EXPECT_EQ(plain.rigid, image);
    EXPECT_FALSE(headerIsFromFile(image));
    EXPECT_EQ(plain.normalized->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{79, 95, 79}}));
    // The second run starts from the header that the first one wrote, and must still hand back the
    // same object.
    auto iterative = normalizer.normalizeIterativeWithIntermediateResults(image, 1, 2.0f);
    EXPECT_EQ(iterative.rigid, image);
    EXPECT_EQ(iterative.normalized->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{79, 95, 79}}));
}

TEST_F(RigidVoxelMorphNormalizerTest, TracesTheRigidPartsCreationOnce)
{
    std::ostringstream trace;
    auto reporter = std::make_shared<Common::debug::DebugReporter>("req", trace);
    RigidVoxelMorphNormalizer normalizer(files.config, reporter);
    normalizer.normalizeRigidOnly(image);
    auto events = NormalizationFixture::traceEvents(trace.str());
    const auto begin = std::find(events.begin(), events.end(), "create_rigid_normalizer.begin");
    const auto end = std::find(events.begin(), events.end(), "create_rigid_normalizer.end");
    ASSERT_NE(begin, events.end());
    ASSERT_NE(end, events.end());
    // The range ends at end + 1 so that the closing event is included. The exact list also fixes
    // the order: the rigid model is loaded before the padded template.
    EXPECT_THAT(std::vector<std::string>(begin, end + 1),
                ElementsAre("create_rigid_normalizer.begin", "load_rigid_model.begin", "onnx.create_session.begin",
                            "onnx.create_session.end", "load_rigid_model.end", "load_padded_template.begin",
                            "padded_template", "load_padded_template.end", "create_rigid_normalizer.end"));

    // Emptying the stream leaves the reporter attached to it, so what follows comes from the
    // second call alone. That call must align again but reuse the part already built.
    trace.str("");
    normalizer.normalizeRigidOnly(image);
    events = NormalizationFixture::traceEvents(trace.str());
    EXPECT_EQ(std::count(events.begin(), events.end(), "create_rigid_normalizer.begin"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "rigid.align.begin"), 1);
}

TEST_F(RigidVoxelMorphNormalizerTest, DebugModeMakesOneReporterAndReachesExistingParts)
{
    RigidVoxelMorphNormalizer normalizer(files.config);
    normalizer.normalizeManualFOV(image);  // the VoxelMorph part now exists

    const std::string prefix = files.scratch.file("dbg");
    ::testing::internal::CaptureStdout();
    normalizer.setDebugMode(true, prefix);
    // The repeated call must keep the existing reporter; a second one would announce itself with
    // another debug_start.
    normalizer.setDebugMode(true, prefix);
    const std::string made = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(NormalizationFixture::traceEvents(made), ElementsAre("debug_start"));
    EXPECT_NE(made.find("[debug][rigid][+"), std::string::npos);

    normalizer.normalizeManualFOV(image);
    // The VoxelMorph part was built before debugging was switched on, so this file proves that the
    // setting was passed on to it.
    EXPECT_TRUE(std::filesystem::exists(prefix + "_elastic_preprocessed.nii"));

    // A part built after the switch traces to the new reporter.
    ::testing::internal::CaptureStdout();
    normalizer.normalizeRigidOnly(image);
    const auto events = NormalizationFixture::traceEvents(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(std::count(events.begin(), events.end(), "create_rigid_normalizer.begin"), 1);
    EXPECT_TRUE(std::filesystem::exists(prefix + "_rigid.nii"));
}

TEST_F(RigidVoxelMorphNormalizerTest, APartThatFailedIsBuiltAgainLater)
{
    // The path is copied out first because breakModel replaces the entry, and the test needs it
    // again for the repair.
    const std::string model = files.config->models["affine_voxelmorph"];
    files.breakModel("affine_voxelmorph");
    RigidVoxelMorphNormalizer normalizer(files.config);
    ::testing::internal::CaptureStderr();
    EXPECT_THAT([&] { normalizer.normalizeManualFOV(image); },
                ThrowsMessage<std::runtime_error>("Failed to load nonlinear registration model."));
    ::testing::internal::GetCapturedStderr();
    // A failed build must leave no half-made part behind, since the next call decides by its
    // absence that it has to build again.
    EXPECT_FALSE(normalizer.hasVoxelMorphPart());
    // The normalizer reads the model path when it builds the part, so repairing the shared
    // configuration is enough and no new normalizer is needed.
    files.config->models["affine_voxelmorph"] = model;
    EXPECT_EQ(normalizer.normalizeManualFOV(image)->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{79, 95, 79}}));
}

TEST_F(RigidVoxelMorphNormalizerTest, TheVoxelMorphPartTakesThePaddedTemplateTheRigidPartRead)
{
    RigidVoxelMorphNormalizer normalizer(files.config);
    // This call has to come first: it builds the rigid part, which reads the padded template while
    // the file can still be found.
    const FloatImagePointer rigid = normalizer.normalizeRigidOnly(image);
    // The file is gone by the time the VoxelMorph part is built: one read per request.
    files.config->templates["padded"] = files.scratch.file("missing.nii");
    EXPECT_EQ(normalizer.normalizeManualFOV(rigid)->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{79, 95, 79}}));
    // Without a rigid part the VoxelMorph part reads the template itself.
    RigidVoxelMorphNormalizer alone(files.config);
    // This normalizer has no rigid part to borrow from, so the missing file now matters. The throw
    // also proves that the success above did not come from reading the file.
    EXPECT_THROW(alone.normalizeManualFOV(rigid), std::exception);
}

}  // namespace
