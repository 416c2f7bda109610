/*
 * Runs the rigid alignment from configuration to rewritten image header and checks the headers,
 * the trace events, the debug files and the errors. Most tests use a model with a constant answer,
 * so the expected header can be computed independently; the last one uses a centroid model on a
 * demo scan. Alignment changes the header of the image passed in, so tests that need the earlier
 * state copy it or measure it first. Stage order and pass counts are read from the text that a
 * DebugReporter writes to a string stream, with the construction part cut off by its length.
 */
#include "normalization/RigidAlignmentNormalizer.h"

#include "common/DebugReporter.h"
#include "common/NiftiIO.h"
#include "config/Configuration.h"
#include "normalization/ImagePreprocessor.h"
#include "normalization/RigidDataKit.h"
#include "normalization/RigidRegistrationEngine.h"
#include "normalization/RigidTestImages.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImageDuplicator.h>
#include <itkImageRegionConstIterator.h>

#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace {

using RigidTestImages::Image;

// Registers the NIfTI reader first, because building a normalizer from this configuration loads
// the padded template from a NIfTI file.
std::shared_ptr<Configuration> configWith(const std::string& model, const std::string& paddedTemplate)
{
    RigidDataKit::registerNiftiIO();
    auto config = std::make_shared<Configuration>();
    config->setString("models.rigid", model);
    config->setString("templates.padded", paddedTemplate);
    return config;
}

std::shared_ptr<Configuration> constantModelConfig()
{
    return configWith(RigidDataKit::kConstantModel, RigidDataKit::kPaddedTemplate);
}

// Makes a separate image with its own header and voxels. A second smart pointer would still refer
// to the image that align rewrites, and a comparison with it would prove nothing.
Image::Pointer duplicate(const Image::Pointer& image)
{
    auto duplicator = itk::ImageDuplicator<Image>::New();
    duplicator->SetInputImage(image);
    duplicator->Update();
    return duplicator->GetOutput();
}

// Builds a new image on each call, so one alignment never starts from the header left by another.
// Its size and spacing appear literally in the expected trace details, and the origin away from
// zero gives the alignment something to move.
Image::Pointer headImage()
{
    auto image = RigidTestImages::makeBlob({40, 44, 30}, {2.0, 2.0, 2.425}, {18, 24, 14}, {12, 14, 9});
    const double origin[3] = {-37.0, -50.0, -30.0};
    image->SetOrigin(origin);
    return image;
}

// Event name and detail of every trace line, durations removed.
std::vector<std::string> traceEvents(const std::string& trace)
{
    std::vector<std::string> events;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        // The marker " ms] " is five characters long and ends the time stamp, so a line ending in
        // "ms] rigid.align.end duration_ms=4" becomes "rigid.align.end". Each line needs the
        // marker: npos + 5 would wrap round to 4 and cut at the wrong place.
        std::string event = line.substr(line.find(" ms] ") + 5);
        const auto at = event.find(" duration_ms=");
        if (at != std::string::npos) {
            event.erase(at);
        }
        events.push_back(event);
    }
    return events;
}

std::vector<std::string> eventNames(const std::vector<std::string>& events)
{
    std::vector<std::string> names;
    for (const auto& event : events) {
        // An event without detail has no space; find then returns npos and substr keeps the whole
        // text.
        names.push_back(event.substr(0, event.find(' ')));
    }
    return names;
}

long countEvents(const std::vector<std::string>& events, const std::string& suffix)
{
    // Matches the end of the name alone, so ".perform_alignment.begin" counts both "rigid.single."
    // and "rigid.iteration1." events, and text in the detail cannot match. The length test comes
    // first because the unsigned subtraction would wrap for a name shorter than the suffix.
    return std::count_if(events.begin(), events.end(), [&](const std::string& event) {
        const std::string name = event.substr(0, event.find(' '));
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}

// Compares regions and exact voxel values, but not spacing, origin or direction, which callers
// check themselves. Equal regions are required before the loop because only the first iterator is
// tested for the end. A failed ASSERT leaves this helper, while the calling test goes on.
void expectSameVoxels(const Image::Pointer& a, const Image::Pointer& b)
{
    ASSERT_EQ(a->GetLargestPossibleRegion(), b->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<Image> i(a, a->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<Image> j(b, b->GetLargestPossibleRegion());
    for (; !i.IsAtEnd(); ++i, ++j) {
        ASSERT_EQ(i.Get(), j.Get());
    }
}

TEST(RigidAlignmentNormalizerTest, ConstructionFailuresNameTheirCause)
{
    try {
        RigidAlignmentNormalizer normalizer(nullptr);
        ADD_FAILURE() << "built without configuration";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "RigidAlignmentNormalizer requires configuration");
    }

    // The two kinds of report are separate: the exception has a fixed text, and the detail goes to
    // stderr behind a known prefix. Calling rfind with position 0 tests for that prefix at the
    // start only.
    testing::internal::CaptureStderr();
    try {
        RigidAlignmentNormalizer normalizer(configWith("models/none.onnx", RigidDataKit::kPaddedTemplate));
        ADD_FAILURE() << "built without a model";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to load rigid registration model.");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Error loading rigid registration model: ", 0), 0u);

    // Here the model is valid and the template is missing, the reverse of the case above, so each
    // failure has a single possible cause.
    EXPECT_THROW(RigidAlignmentNormalizer(configWith(RigidDataKit::kConstantModel, "nii/none.nii")), std::exception);
}

TEST(RigidAlignmentNormalizerTest, AlignRewritesOnlyTheHeaderOfTheImageItWasGiven)
{
    RigidAlignmentNormalizer normalizer(constantModelConfig());
    auto image = headImage();
    const auto original = duplicate(image);

    auto result = normalizer.align(image);
    EXPECT_EQ(result.GetPointer(), image.GetPointer());
    expectSameVoxels(result, original);
    EXPECT_EQ(result->GetSpacing(), original->GetSpacing());

    // The model's point (the centre of the 64^3 grid) is now the origin, and
    // the header is exactly the one the engine computes for that answer.
    const auto preprocessed = ImagePreprocessor::preprocessForRigid(original, nullptr, "p");
    // The three vectors repeat the constant model's answer. The reference header is computed from
    // the untouched copy, since the image itself already carries the new header.
    const auto header = RigidRegistrationEngine::getNewOriginAndDirection(preprocessed, original, {0.5f, 0.5f, 0.5f},
                                                                          {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(result->GetOrigin(), header.second);
    EXPECT_EQ(result->GetDirection(), header.first);
    // "pa" along +y of an image with identity axes turns x and y around.
    Image::DirectionType turned;
    turned.SetIdentity();
    // Two sign changes leave the determinant at 1, so this is a half turn about z and not a
    // mirroring.
    turned[0][0] = -1.0;
    turned[1][1] = -1.0;
    EXPECT_EQ(result->GetDirection(), turned);

    itk::ContinuousIndex<double, 3u> centre;
    // The model's 0.5 times 64 is index 32 on each axis. The preprocessed grid turns it into a
    // physical point, the original header turns that into an index of the input image, and the
    // rewritten header must send this index to zero. Using the rewritten header for the middle
    // step would make the check circular.
    centre.Fill(32.0);
    Image::PointType anchor;
    preprocessed->TransformContinuousIndexToPhysicalPoint(centre, anchor);
    itk::ContinuousIndex<double, 3u> anchorIndex;
    original->TransformPhysicalPointToContinuousIndex(anchor, anchorIndex);
    Image::PointType moved;
    result->TransformContinuousIndexToPhysicalPoint(anchorIndex, moved);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_NEAR(moved[i], 0.0, 1e-9);
    }
}

TEST(RigidAlignmentNormalizerTest, AlignTracesItsStagesAndSavesItsDebugImages)
{
    const TestSupport::TemporaryDirectory directory;
    const std::string prefix = directory.file("case");
    std::ostringstream trace;
    auto reporter = std::make_shared<Common::debug::DebugReporter>("rigid", trace);
    RigidAlignmentNormalizer normalizer(constantModelConfig(), reporter);
    normalizer.setDebugMode(true, prefix);
    auto image = headImage();
    // The reporter has been writing since the normalizer was built. This length divides the stream
    // into the loading of model and template and the alignment itself.
    const auto before = trace.str().size();
    normalizer.align(image);

    const auto construction = traceEvents(trace.str().substr(0, before));
    const std::string modelPath = std::string(RIDIZOVE_RUNTIME_DIR) + "/" + RigidDataKit::kConstantModel;
    const std::string templatePath = std::string(RIDIZOVE_RUNTIME_DIR) + "/" + RigidDataKit::kPaddedTemplate;
    // The fatal size check protects the indexed reads below. The first event is counted, but its
    // text is left open.
    ASSERT_EQ(construction.size(), 8u);
    EXPECT_EQ(construction[1], "load_rigid_model.begin " + modelPath);
    EXPECT_EQ(construction[2], "onnx.create_session.begin " + modelPath);
    EXPECT_EQ(construction[3], "onnx.create_session.end");
    EXPECT_EQ(construction[4], "load_rigid_model.end");
    EXPECT_EQ(construction[5], "load_padded_template.begin " + templatePath);
    EXPECT_EQ(construction[6].rfind("padded_template size=", 0), 0u);
    EXPECT_EQ(construction[7], "load_padded_template.end");

    const auto events = traceEvents(trace.str().substr(before));
    // The order shows when files are written: the preprocessed image is saved before the model
    // runs, and the aligned image only after the new header has been applied. The fixed indices
    // 15, 17 and 33 used below refer to this list, so adding or removing a stage means moving them
    // too.
    const std::vector<std::string> expected = {
        "rigid.align.begin",
        "rigid.single.perform_alignment.begin",
        "rigid.single.estimate.begin",
        "rigid.single.preprocess.begin",
        "rigid.single.preprocess.clip_intensity.begin",
        "rigid.single.preprocess.clip_intensity.end",
        "rigid.single.preprocess.gaussian_smooth.begin",
        "rigid.single.preprocess.gaussian_smooth.end",
        "rigid.single.preprocess.resample_3mm.begin",
        "rigid.single.preprocess.resample_3mm.end",
        "rigid.single.preprocess.crop_foreground.begin",
        "rigid.single.preprocess.crop_foreground.end",
        "rigid.single.preprocess.resize_64.begin",
        "rigid.single.preprocess.resize_64.end",
        "rigid.single.preprocess.end",
        "save_debug_image.begin",
        "save_debug_image.end",
        "rigid.single.extract_tensor_data.begin",
        "rigid.single.extract_tensor_data.end",
        "onnx.predict.begin",
        "onnx.prepare_input_tensor.begin",
        "onnx.prepare_input_tensor.end",
        "onnx.prepare_output_tensors.begin",
        "onnx.prepare_output_tensors.end",
        "onnx.run_inference.begin",
        "onnx.run_inference.end",
        "onnx.read_outputs.begin",
        "onnx.read_outputs.end",
        "onnx.predict.end",
        "rigid.single.estimate.end",
        "rigid.single.apply_transform.begin",
        "rigid.single.apply_transform.end",
        "rigid.single.perform_alignment.end",
        "save_debug_image.begin",
        "save_debug_image.end",
        "rigid.align.end",
    };
    ASSERT_EQ(eventNames(events), expected);
    EXPECT_EQ(events[0], "rigid.align.begin size=40x44x30 spacing=2x2x2.425");
    EXPECT_EQ(events[1], "rigid.single.perform_alignment.begin resample_first=false");
    EXPECT_EQ(events[15], "save_debug_image.begin " + prefix + "_rigid_preprocessed.nii");
    EXPECT_EQ(events[17].rfind("rigid.single.extract_tensor_data.begin size=64x64x64 spacing=", 0), 0u);
    EXPECT_EQ(events[33], "save_debug_image.begin " + prefix + "_rigid.nii");

    // The saved aligned image carries the new header.
    const auto saved = Common::nifti::loadImage(prefix + "_rigid.nii");
    for (unsigned int i = 0; i < 3; ++i) {
        // NIfTI headers store the offsets in single precision, so the reloaded origin is compared
        // with a tolerance.
        EXPECT_NEAR(saved->GetOrigin()[i], image->GetOrigin()[i], 1e-3);
    }
    EXPECT_EQ(Common::nifti::loadImage(prefix + "_rigid_preprocessed.nii")->GetLargestPossibleRegion().GetSize()[0],
              64u);
}

TEST(RigidAlignmentNormalizerTest, DebugImagesNeedDebugModeAndAPrefixAndNeverReplaceProtectedFiles)
{
    const TestSupport::TemporaryDirectory directory;
    struct Case {
        const char* name;
        bool debug;
        std::string prefix;
        std::size_t files;
    };
    const Case cases[] = {
        {"debug off", false, directory.file("off"), 0},
        {"empty prefix", true, "", 0},
        {"debug on", true, directory.file("on"), 2},
    };
    // One normalizer serves all cases, so each setDebugMode call must replace the previous mode
    // and prefix completely.
    RigidAlignmentNormalizer normalizer(constantModelConfig());
    std::size_t expectedFiles = 0;
    for (const auto& c : cases) {
        normalizer.setDebugMode(c.debug, c.prefix);
        testing::internal::CaptureStdout();
        normalizer.align(headImage());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        // The directory is shared and never emptied, so counts add up: 0 after the first case,
        // still 0 after the empty prefix, and 2 after the last. A file written by an earlier case
        // would therefore be noticed too.
        expectedFiles += c.files;
        const auto count = std::distance(std::filesystem::directory_iterator(directory.path()), {});
        EXPECT_EQ(static_cast<std::size_t>(count), expectedFiles) << c.name;
    }

    // An input named like a debug image is refused before anything is written
    // over it, and the image keeps its header.
    const std::string input = directory.file("sub_rigid_preprocessed.nii");
    // The name equals the prefix "sub" plus "_rigid_preprocessed.nii", the first debug image that
    // align saves. The refusal therefore comes before the header is applied, which is why the
    // origin below must be unchanged.
    Common::nifti::saveImage(headImage(), input);
    normalizer.setDebugMode(true, directory.file("sub"));
    normalizer.setProtectedPaths({input, directory.file("sub.nii")});
    auto image = headImage();
    const auto origin = image->GetOrigin();
    try {
        normalizer.align(image);
        ADD_FAILURE() << "debug image replaced the input";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "Debug image would overwrite an input or output file: " + input);
    }
    EXPECT_EQ(image->GetOrigin(), origin);
    // Reloading the file shows that its voxels are still the input's; the exception alone would
    // not prove that nothing had been written.
    expectSameVoxels(Common::nifti::loadImage(input), headImage());
}

// Runs alignIterative on a fresh head image and returns its trace events.
std::vector<std::string> runIterative(int maxIterations, float threshold, Image::Pointer* result = nullptr)
{
    std::ostringstream trace;
    auto reporter = std::make_shared<Common::debug::DebugReporter>("rigid", trace);
    RigidAlignmentNormalizer normalizer(constantModelConfig(), reporter);
    // Skips the loading events, so the returned list starts with the begin event of the iterative
    // alignment.
    const auto start = trace.str().size();
    auto image = headImage();
    // The return value is not needed, because alignIterative rewrites the header of the image it
    // is given and the same pointer is handed out through result.
    normalizer.alignIterative(image, maxIterations, threshold);
    if (result != nullptr) {
        *result = image;
    }
    return traceEvents(trace.str().substr(start));
}

// Narrows the sum to float after each axis and takes a float root. For differences of 3, 4 and 0
// the sum goes 9, 25, 25 and the result is 5. The rounding matters because the thresholds built
// from this value lie one float step away from it; a sum kept in double could round to a
// neighbouring float.
float singlePrecisionShift(const Image::PointType& a, const Image::PointType& b)
{
    float sum = 0.0f;
    for (unsigned int i = 0; i < 3; ++i) {
        sum = static_cast<float>(sum + (a[i] - b[i]) * (a[i] - b[i]));
    }
    return std::sqrt(sum);
}

TEST(RigidAlignmentNormalizerTest, IterationStopsOnlyWhenTheShiftIsBelowTheThresholdOrTheCapIsReached)
{
    // Pass 0 is the single alignment; pass 1's shift is measured from it.
    RigidAlignmentNormalizer normalizer(constantModelConfig());
    auto single = headImage();
    normalizer.align(single);
    Image::Pointer once;
    // A distance is never below -1, so this run cannot converge and makes exactly one pass after
    // pass 0.
    runIterative(1, -1.0f, &once);
    const float shift = singlePrecisionShift(once->GetOrigin(), single->GetOrigin());
    ASSERT_GT(shift, 0.0f);
    // These are the floats directly next to the shift. Together with the shift itself they show
    // that convergence needs a strictly smaller value: the equal threshold does not count as
    // converged.
    const float above = std::nextafter(shift, 1e9f);
    const float below = std::nextafter(shift, 0.0f);

    struct Case {
        const char* name;
        int maxIterations;
        float threshold;
        long passesAfterFirst;
        bool converged;
    };
    // Pass 0 runs even with a cap of zero or less. With a cap of 3, the threshold just above the
    // shift stops the loop after pass 1, while a threshold of zero lets all three passes run,
    // since no shift is below zero.
    const Case cases[] = {
        {"no iterations", 0, 2.0f, 0, false},
        {"negative cap", -3, 2.0f, 0, false},
        {"threshold above the shift", 3, above, 1, true},
        {"threshold equal to the shift", 1, shift, 1, false},
        {"threshold below the shift", 1, below, 1, false},
        {"threshold zero: the cap ends it", 3, 0.0f, 3, false},
    };
    for (const auto& c : cases) {
        Image::Pointer result;
        const auto events = runIterative(c.maxIterations, c.threshold, &result);
        // The extra one is pass 0, which aligns like the others but reports no origin shift,
        // having no earlier pass to be measured against.
        EXPECT_EQ(countEvents(events, ".perform_alignment.begin"), c.passesAfterFirst + 1) << c.name;
        EXPECT_EQ(countEvents(events, ".origin_shift"), c.passesAfterFirst) << c.name;
        EXPECT_EQ(countEvents(events, ".converged"), c.converged ? 1 : 0) << c.name;
        if (c.passesAfterFirst == 0) {
            EXPECT_EQ(result->GetOrigin(), single->GetOrigin()) << c.name;
            EXPECT_EQ(result->GetDirection(), single->GetDirection()) << c.name;
        }
    }

    std::ostringstream mm;
    mm << "rigid.iteration1.origin_shift mm=" << std::fixed << std::setprecision(6) << shift;
    const auto events = runIterative(1, above);
    EXPECT_NE(std::find(events.begin(), events.end(), mm.str()), events.end());
    std::ostringstream converged;
    converged << "rigid.iteration1.converged threshold=" << std::fixed << std::setprecision(6) << above;
    EXPECT_NE(std::find(events.begin(), events.end(), converged.str()), events.end());
    // Takes the threshold digits from the text after the only equals sign in the convergence line,
    // so both lines must print the threshold with the same six decimals.
    EXPECT_EQ(events.front(), "rigid.align_iterative.begin size=40x44x30 spacing=2x2x2.425 max_iter=1 threshold=" +
                                  converged.str().substr(converged.str().find('=') + 1));
}

TEST(RigidAlignmentNormalizerTest, IterativePassesResampleOnlyTheModelInputAndSaveOneImagePerPass)
{
    const TestSupport::TemporaryDirectory directory;
    std::ostringstream trace;
    auto reporter = std::make_shared<Common::debug::DebugReporter>("rigid", trace);
    RigidAlignmentNormalizer normalizer(constantModelConfig(), reporter);
    normalizer.setDebugMode(true, directory.file("it"));
    auto image = headImage();
    const auto original = duplicate(image);
    const auto start = trace.str().size();
    // A threshold of zero rules out early convergence, so the cap of 2 gives passes 0, 1 and 2.
    // That makes three numbered images and two resamplings, as pass 0 does not resample.
    auto result = normalizer.alignIterative(image, 2, 0.0f);

    EXPECT_EQ(result.GetPointer(), image.GetPointer());
    expectSameVoxels(result, original);
    for (const char* name : {"it_rigid0.nii", "it_rigid1.nii", "it_rigid2.nii", "it_rigid_preprocessed.nii"}) {
        EXPECT_TRUE(std::filesystem::exists(directory.path() / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "it_rigid3.nii"));

    const auto events = traceEvents(trace.str().substr(start));
    EXPECT_EQ(countEvents(events, ".resample_to_padded_template.begin"), 2);
    EXPECT_EQ(countEvents(events, ".resampled_image"), 2);
    const auto names = eventNames(events);
    EXPECT_EQ(std::find(names.begin(), names.end(), "rigid.iteration0.resample_to_padded_template.begin"), names.end());
    // Pass 1 resamples inside its estimate stage, before preprocessing.
    const auto estimate = std::find(names.begin(), names.end(), "rigid.iteration1.estimate.begin");
    ASSERT_NE(estimate, names.end());
    EXPECT_EQ(*(estimate + 1), "rigid.iteration1.resample_to_padded_template.begin");
    EXPECT_EQ(*(estimate + 2), "rigid.iteration1.resampled_image");
    // The name list has one entry per event in the same order, so a position found in it also
    // picks the full event with its detail.
    EXPECT_EQ(events[estimate - names.begin() + 2].rfind("rigid.iteration1.resampled_image size=96x128x96", 0), 0u);
}

// Physical distance from the origin of the demo's brain centre, given where
// that centre lies in the image's own grid.
double brainCentreDistance(const Image::Pointer& image, const itk::ContinuousIndex<double, 3u>& centre)
{
    // The index stays fixed to the same anatomy while origin and direction change, so distances
    // before and after an alignment can be compared.
    Image::PointType point;
    image->TransformContinuousIndexToPhysicalPoint(centre, point);
    return std::sqrt(point[0] * point[0] + point[1] * point[1] + point[2] * point[2]);
}

TEST(RigidAlignmentNormalizerTest, CentroidModelBringsTheDemoBrainCentreToTheOrigin)
{
    auto config = configWith(RigidDataKit::kCentroidModel, RigidDataKit::kPaddedTemplate);
    RigidAlignmentNormalizer normalizer(config);
    for (const bool iterative : {false, true}) {
        auto image = Common::nifti::loadImage(RigidDataKit::file(RigidDataKit::kNativeDemoPet));
        // Move the head well away from the origin first.
        auto origin = image->GetOrigin();
        origin[0] += 40.0;
        origin[1] -= 30.0;
        origin[2] += 25.0;
        image->SetOrigin(origin);
        Image::PointType lps;
        for (unsigned int i = 0; i < 3; ++i) {
            // The known centre gets the same shift as the origin: (-6, 9, 4) becomes (34, -21,
            // 29), about 49 mm from zero. The index must be taken before the alignment, while this
            // header still applies.
            lps[i] = RigidDataKit::kNativeBrainCentreLps[i] + (i == 1 ? -30.0 : i == 0 ? 40.0 : 25.0);
        }
        itk::ContinuousIndex<double, 3u> centre;
        image->TransformPhysicalPointToContinuousIndex(lps, centre);
        // Makes sure the scan starts far out; otherwise the 15 mm limit below could be met without
        // any alignment.
        ASSERT_GT(brainCentreDistance(image, centre), 40.0);

        if (iterative) {
            normalizer.alignIterative(image, 5, 2.0f);
        } else {
            normalizer.align(image);
        }
        EXPECT_LT(brainCentreDistance(image, centre), 15.0) << (iterative ? "iterative" : "single");
    }
}

}  // namespace
