/*
 * Drives VoxelMorphNormalizer with small generated models whose outputs echo one of their inputs,
 * so an expected voxel can be computed without a trained network. The fixture writes a model from
 * a recipe, and the normalizer then loads it along with the padded template. Forward runs resample
 * the rigid image to the padded grid, run the model and crop the result; inverse runs carry
 * template-space channels back on the padded grid. Configuration, scratch directory and images are
 * shared through the fixture, so the order in which a test changes them matters.
 */
#include "normalization/VoxelMorphNormalizer.h"

#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "normalization/ImagePreprocessor.h"
#include "normalization/NormalizationFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <itkImage.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

using Common::FloatImage;
using Common::FloatImagePointer;
using Index = FloatImage::IndexType;

// Holds one set of images and one configuration per test. Normalizers built in the same test share
// that configuration, so a later change to it also reaches those that already exist.
class VoxelMorphNormalizerTest : public ::testing::Test {
protected:
    // The model is put in place before the constructor runs, because construction loads it and
    // throws if it cannot. A normalizer made earlier is meant for the recipe it was built with.
    std::unique_ptr<VoxelMorphNormalizer> normalizer(const VoxelMorphTestModels::Recipe& recipe)
    {
        files.useVoxelMorphModel(recipe);
        return std::make_unique<VoxelMorphNormalizer>(config, "affine_voxelmorph");
    }

    // A template-space mask on the cropped grid, holding `value` inside a box.
    FloatImagePointer templateMask(float value)
    {
        // The limits are physical coordinates, not indices. A bound on x makes the mask differ
        // between its two sides, so that a flip along x can be told from a plain copy.
        return files.croppedGrid(
            [value](const itk::Point<double, 3>& p) { return p[0] > 10.0 && p[2] < 30.0 ? value : 0.0f; });
    }

    // This must stay the first member: the ones below are initialised from it in declaration
    // order, and scratch is a reference into it. The image members are smart pointers to the
    // fixture's own images, not copies of the voxels.
    NormalizationFixture files;
    TestSupport::TemporaryDirectory& scratch = files.scratch;
    std::shared_ptr<FakeConfiguration> config = files.config;
    FloatImagePointer padded = files.padded;
    FloatImagePointer rigid = files.pet;
};

TEST_F(VoxelMorphNormalizerTest, ForwardWarpIsCroppedToTheDefaultBox)
{
    // The default recipe echoes the raw input, so the uncropped result should equal this resampled
    // image voxel for voxel. The echo and the flip do no arithmetic, which is why exact float
    // comparison works below.
    const FloatImagePointer resampled = Common::image::resampleToMatch(padded, rigid);
    const auto origin = rigid->GetOrigin();
    const float corner = rigid->GetPixel(Index{{3, 4, 5}});

    const struct {
        const char* name;
        bool flip;
    } cases[] = {{"identity", false}, {"flip x", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoxelMorphTestModels::Recipe recipe;
        recipe.flipWarpedX = c.flip;
        FloatImagePointer out = normalizer(recipe)->normalize(rigid);

        const auto size = out->GetLargestPossibleRegion().GetSize();
        EXPECT_EQ(size, (itk::Size<3>{{79, 95, 79}}));
        EXPECT_EQ(out->GetLargestPossibleRegion().GetIndex(), (Index{{0, 0, 0}}));
        EXPECT_EQ(out->GetSpacing(), padded->GetSpacing());
        EXPECT_EQ(out->GetDirection(), padded->GetDirection());
        // The crop must move the origin to the physical position of its first voxel. Going through
        // the template's own transform takes spacing and direction into account, which adding 8,
        // 16 and 8 to the origin would not.
        itk::Point<double, 3> expectedOrigin;
        padded->TransformIndexToPhysicalPoint(Index{{8, 16, 8}}, expectedOrigin);
        EXPECT_EQ(out->GetOrigin(), expectedOrigin);

        for (const Index& at : {Index{{0, 0, 0}}, Index{{78, 94, 78}}, Index{{5, 40, 70}}, Index{{60, 3, 11}}}) {
            // A cropped index maps back by adding the box start: 78,94,78 comes from 86,110,86 on
            // the padded grid. With the flip, x is mirrored over the 96 voxels before the crop, so
            // cropped x = 0 reads from 95 - 8 = 87.
            Index source{{at[0] + 8, at[1] + 16, at[2] + 8}};
            if (c.flip) {
                source[0] = 95 - source[0];
            }
            EXPECT_EQ(out->GetPixel(at), resampled->GetPixel(source)) << at;
        }
    }
    // The caller's image is left as it was.
    EXPECT_EQ(rigid->GetOrigin(), origin);
    EXPECT_EQ(rigid->GetPixel(Index{{3, 4, 5}}), corner);
}

TEST_F(VoxelMorphNormalizerTest, ModelInputsCarryTheirOwnImages)
{
    // Only the model input named "input" carries the preprocessed image, and preprocessing follows
    // resampling. The template inputs are expected to carry the padded template with its values
    // unchanged.
    const FloatImagePointer preprocessed =
        ImagePreprocessor::preprocessForVoxelMorph(Common::image::resampleToMatch(padded, rigid));
    const struct {
        const char* input;
        FloatImagePointer expected;
    } cases[] = {{"input", preprocessed}, {"template", padded}, {"template_image", padded}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        VoxelMorphTestModels::Recipe recipe;
        // Echoing the named input through "warped" shows which image was bound to it. If two
        // bindings were swapped, the other image's voxels would come out.
        recipe.warpedFrom = c.input;
        // The model declares "template_image" only on request, so the recipe that echoes it must
        // ask for it. The conversion to std::string makes this a comparison of text rather than of
        // pointers.
        recipe.templateImageInput = std::string(c.input) == "template_image";
        FloatImagePointer out = normalizer(recipe)->normalize(rigid);
        for (const Index& at : {Index{{0, 0, 0}}, Index{{40, 50, 30}}, Index{{78, 94, 78}}}) {
            EXPECT_EQ(out->GetPixel(at), c.expected->GetPixel(Index{{at[0] + 8, at[1] + 16, at[2] + 8}})) << at;
        }
    }
}

TEST_F(VoxelMorphNormalizerTest, CropBoxComesFromTheConfiguration)
{
    // The normalizer is built before the settings change, so the rest of the test also shows that
    // the crop box is read on each call and not kept from construction.
    auto vm = normalizer({});
    // A loaded file replaces every built-in value; the box keeps its defaults.
    ASSERT_TRUE(config->loadFromFile(scratch.write("other.toml", "[processing]\nmax_iter = 5\n")));
    // The key is really gone after loading, so the box checked next comes from defaults in the
    // code and not from a configured value.
    EXPECT_EQ(config->getString("processing.crop_mni.size_x", "none"), "none");
    FloatImagePointer box = vm->cropMNI(padded);
    EXPECT_EQ(box->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{79, 95, 79}}));
    itk::Point<double, 3> first;
    padded->TransformIndexToPhysicalPoint(Index{{8, 16, 8}}, first);
    EXPECT_EQ(box->GetOrigin(), first);

    for (const auto& [key, value] : std::map<std::string, std::string>{{"start_x", "0"},
                                                                       {"start_y", "0"},
                                                                       {"start_z", "0"},
                                                                       {"size_x", "96"},
                                                                       {"size_y", "128"},
                                                                       {"size_z", "96"}}) {
        config->setString("processing.crop_mni." + key, value);
    }
    // With start 0 and the full size the crop reaches the last voxel on each axis, 0 + 96 = 96 and
    // 0 + 128 = 128, and the origin stays that of the template.
    FloatImagePointer whole = vm->cropMNI(padded);
    EXPECT_EQ(whole->GetLargestPossibleRegion().GetSize(), padded->GetLargestPossibleRegion().GetSize());
    EXPECT_EQ(whole->GetOrigin(), padded->GetOrigin());

    // Nothing is clipped to fit: a box past the grid fails, naming the settings.
    config->setString("processing.crop_mni.start_x", "20");
    // Along x the box would now end at 20 + 96 = 116, past the 96 voxels of the grid.
    EXPECT_THAT([&] { vm->cropMNI(padded); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    "The configured crop (processing.crop_mni start 20,0,0 size 96,128,96) lies outside the template "
                    "grid of 96x128x96 voxels"));
    // The x start goes back to 0 so that the negative y start is the one remaining reason to
    // refuse. This time the error must come out of normalize(), which has to apply the same check
    // as cropMNI().
    config->setString("processing.crop_mni.start_x", "0");
    config->setString("processing.crop_mni.start_y", "-1");
    EXPECT_THAT([&] { vm->normalize(rigid); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    "The configured crop (processing.crop_mni start 0,-1,0 size 96,128,96) lies outside the template "
                    "grid of 96x128x96 voxels"));
}

TEST_F(VoxelMorphNormalizerTest, RefusesAWarpedOutputOfTheWrongLength)
{
    VoxelMorphTestModels::Recipe recipe;
    // One z plane is missing: 96 * 128 * 95 = 1167360 values instead of 96 * 128 * 96 = 1179648.
    // Without the length check, filling the padded grid would read past the end of the output.
    recipe.warpedZEnd = 95;
    EXPECT_THAT([&] { normalizer(recipe)->normalize(rigid); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    "VoxelMorph output 'warped' must contain exactly 1179648 voxels, got 1167360"));
}

TEST_F(VoxelMorphNormalizerTest, InverseWarpKeepsChannelOrderOnThePaddedGrid)
{
    // The masks share one shape and differ in value, so exchanged channels give wrong numbers
    // inside the box.
    const std::vector<FloatImagePointer> masks{templateMask(1.0f), templateMask(2.0f), templateMask(3.0f)};
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        VoxelMorphTestModels::Recipe recipe;
        recipe.templateImageInput = true;
        recipe.inverseOutput = true;
        recipe.flipInverseX = flip;
        auto warped = normalizer(recipe)->inverseWarpChannels(rigid, masks);
        ASSERT_EQ(warped.size(), masks.size());
        for (std::size_t i = 0; i < masks.size(); ++i) {
            // The masks come in on the cropped grid and the model works on the padded one, so the
            // expected channel is the mask resampled to the padded template. The result stays on
            // that grid and is not brought to the rigid image's own.
            const FloatImagePointer expected = Common::image::resampleToMatch(padded, masks[i]);
            EXPECT_EQ(warped[i]->GetLargestPossibleRegion().GetSize(), padded->GetLargestPossibleRegion().GetSize());
            EXPECT_EQ(warped[i]->GetOrigin(), padded->GetOrigin());
            EXPECT_EQ(warped[i]->GetSpacing(), padded->GetSpacing());
            EXPECT_EQ(warped[i]->GetDirection(), padded->GetDirection());
            for (const Index& at : {Index{{20, 30, 40}}, Index{{70, 64, 20}}, Index{{50, 100, 80}}}) {
                // The model mirrors x over the whole padded width, so index 20 reads from 95 - 20
                // = 75.
                const Index source{{flip ? 95 - at[0] : at[0], at[1], at[2]}};
                EXPECT_EQ(warped[i]->GetPixel(at), expected->GetPixel(source)) << i << " " << at;
            }
        }
    }
    VoxelMorphTestModels::Recipe recipe;
    recipe.templateImageInput = true;
    recipe.inverseOutput = true;
    // The single-image call must agree with the channel version. It also runs the model with one
    // channel where the loop above used three.
    FloatImagePointer single = normalizer(recipe)->inverseWarp(rigid, masks[1]);
    EXPECT_EQ(single->GetPixel(Index{{20, 64, 40}}),
              Common::image::resampleToMatch(padded, masks[1])->GetPixel(Index{{20, 64, 40}}));
}

TEST_F(VoxelMorphNormalizerTest, InverseWarpFailures)
{
    const FloatImagePointer mask = templateMask(1.0f);
    VoxelMorphTestModels::Recipe full;
    full.templateImageInput = true;
    full.inverseOutput = true;
    // This model does have an "inverse_warped" output, but no "template_image" input to feed. The
    // normalizer must refuse it all the same, since its output could not depend on the given
    // channels.
    VoxelMorphTestModels::Recipe noTemplateImage;
    noTemplateImage.inverseOutput = true;
    // The model returns channel 0 alone. The case below feeds two channels, so the counts 1 and 2
    // disagree, which can be noticed only after the model has run.
    VoxelMorphTestModels::Recipe oneChannelBack = full;
    oneChannelBack.inverseChannelEnd = 1;

    const struct {
        const char* name;
        VoxelMorphTestModels::Recipe recipe;
        FloatImagePointer rigidImage;
        std::vector<FloatImagePointer> channels;
        std::string message;
        bool ranModel;
    } cases[] = {
        {"no rigid image",
         full,
         nullptr,
         {mask},
         "Inverse VoxelMorph warping requires a rigid image and template images",
         false},
        {"no channels",
         full,
         rigid,
         {},
         "Inverse VoxelMorph warping requires a rigid image and template images",
         false},
        {"null channel", full, rigid, {mask, nullptr}, "Inverse VoxelMorph template images cannot be null", false},
        {"no template_image input",
         noTemplateImage,
         rigid,
         {mask},
         "The configured affine VoxelMorph model does not expose inverse_warped",
         false},
        {"too few channels back",
         oneChannelBack,
         rigid,
         {mask, mask},
         "Inverse VoxelMorph output channel count does not match its input",
         true},
    };
    // The debug image serves as a trace of progress: it exists once a run has got as far as
    // preprocessing.
    const std::string preprocessedFile = scratch.file("fail_elastic_preprocessed.nii");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto vm = normalizer(c.recipe);
        vm->setDebugMode(true, scratch.file("fail"));
        try {
            vm->inverseWarpChannels(c.rigidImage, c.channels);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The argument and capability checks come before any resampling.
        EXPECT_EQ(std::filesystem::exists(preprocessedFile), c.ranModel);
    }
}

TEST_F(VoxelMorphNormalizerTest, DebugImagesFollowModeAndPrefix)
{
    VoxelMorphTestModels::Recipe recipe;
    recipe.templateImageInput = true;
    recipe.inverseOutput = true;
    auto vm = normalizer(recipe);
    const std::string prefix = scratch.file("out/a");
    // The directory has to exist before the first listing, because directory_iterator throws on a
    // missing path.
    std::filesystem::create_directories(scratch.path() / "out");
    const auto written = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path() / "out")) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    };

    // Three ways to write nothing: debug mode untouched, switched on with an empty prefix, and
    // switched off with a usable prefix. Both the mode and a prefix are needed.
    vm->normalize(rigid);
    vm->setDebugMode(true, "");
    vm->normalize(rigid);
    vm->setDebugMode(false, prefix);
    vm->normalize(rigid);
    EXPECT_TRUE(written().empty());

    vm->setDebugMode(true, prefix);
    vm->normalize(rigid);
    EXPECT_EQ(written(), (std::vector<std::string>{"a_elastic_preprocessed.nii"}));
    const FloatImagePointer mask = templateMask(1.0f);
    // An inverse run adds one file per channel, numbered from 0 in input order. Its preprocessed
    // image has the same name as that of the forward run, so the list grows by three and not by
    // four.
    vm->inverseWarpChannels(rigid, {mask, mask, mask});
    EXPECT_EQ(written(),
              (std::vector<std::string>{"a_elastic_preprocessed.nii", "a_inverse_warped_channel_0.nii",
                                        "a_inverse_warped_channel_1.nii", "a_inverse_warped_channel_2.nii"}));
}

TEST_F(VoxelMorphNormalizerTest, ConstructionFailures)
{
    EXPECT_THAT([] { VoxelMorphNormalizer(nullptr, "affine_voxelmorph"); },
                ::testing::ThrowsMessage<std::invalid_argument>("VoxelMorphNormalizer requires configuration"));
    config->models["affine_voxelmorph"] = scratch.file("missing.onnx");
    ::testing::internal::CaptureStderr();
    EXPECT_THAT([&] { VoxelMorphNormalizer(config, "affine_voxelmorph"); },
                ::testing::ThrowsMessage<std::runtime_error>("Failed to load nonlinear registration model."));
    ::testing::internal::GetCapturedStderr();

    // The model is now valid, so the remaining failure has to come from reading the template. Its
    // message is not fixed here, only that construction throws.
    VoxelMorphTestModels::write(scratch.file("ok.onnx"), {});
    config->models["affine_voxelmorph"] = scratch.file("ok.onnx");
    config->templates["padded"] = scratch.file("missing.nii");
    EXPECT_THROW(VoxelMorphNormalizer(config, "affine_voxelmorph"), std::exception);
}

TEST_F(VoxelMorphNormalizerTest, ATemplateAlreadyInMemoryIsUsedWithoutReadingItsFile)
{
    const FloatImagePointer fromFile = normalizer({})->normalize(rigid);
    config->templates["padded"] = scratch.file("missing.nii");
    // The template path leads to no file at this point, so construction would throw if it tried to
    // read it.
    VoxelMorphNormalizer shared(config, "affine_voxelmorph", padded);
    const FloatImagePointer fromMemory = shared.normalize(rigid);
    // The regions must match before the buffers are compared, since std::equal reads as many
    // voxels from the second buffer as the first one holds.
    ASSERT_EQ(fromMemory->GetLargestPossibleRegion(), fromFile->GetLargestPossibleRegion());
    EXPECT_EQ(fromMemory->GetOrigin(), fromFile->GetOrigin());
    const std::size_t voxels = fromFile->GetLargestPossibleRegion().GetNumberOfPixels();
    EXPECT_TRUE(std::equal(fromFile->GetBufferPointer(), fromFile->GetBufferPointer() + voxels,
                           fromMemory->GetBufferPointer()));
    // Runs after the first give the same image: the template buffer is laid out once.
    const FloatImagePointer again = shared.normalize(rigid);
    EXPECT_TRUE(
        std::equal(fromFile->GetBufferPointer(), fromFile->GetBufferPointer() + voxels, again->GetBufferPointer()));
}

}  // namespace
