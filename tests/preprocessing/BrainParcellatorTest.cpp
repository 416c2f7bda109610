/*
 * Tests how an atlas of label numbers becomes eleven measured regions. templateChannels() turns
 * the labels into ten masks and appends the intracranial image, the channels are warped onto the
 * input in one model run, and regionsFromWarped() applies the threshold, counts voxels and derives
 * volumes. The first and last of these steps are tested alone on one-row images, then parcellate()
 * is run as a whole. Channel order is the shared contract: names, masks and regions are matched by
 * position.
 */
#include "preprocessing/BrainParcellator.h"

#include "normalization/NormalizationFixture.h"
#include "normalization/NormalizationTestImages.h"

#include <gtest/gtest.h>

#include <itkImage.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace {

using Common::FloatImage;
using Common::FloatImagePointer;
using Index = FloatImage::IndexType;

// Gives the text of a thrown exception or a fixed phrase when nothing is thrown, so accepted and
// refused arguments can share one table.
std::string messageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no exception";
}

// Makes an image of N x 1 x 1 voxels, so the position in the vector is both the x index and the
// buffer offset. That is why a plain copy into the buffer is enough.
FloatImagePointer row(const std::vector<float>& values, double spacing = 2.0)
{
    const itk::Size<3> size{{values.size(), 1, 1}};
    auto image = NormalizationTestImages::makeAxisAligned(size, spacing, 10.0, -4.0, 6.0,
                                                          [](const itk::Point<double, 3>&) { return 0.0f; });
    std::copy(values.begin(), values.end(), image->GetBufferPointer());
    return image;
}

// Channel numbers: 0 ventricles, 1/2 hippocampus, 3/4 entorhinal, 5/6
// fusiform, 7/8 middle temporal, 9 whole brain.
TEST(BrainParcellatorChannels, LabelsAreRoundedThenLookedUp)
{
    // The values sit on both sides of each boundary. 16.5 rounds to 17 and lands in channel 1,
    // while 16.4 rounds to 16 and stays in the whole brain only. The whole brain takes 251 to 255,
    // 1000 to 1035 and 2000 to 2035, so 250, 256, 999, 1036, 1999 and 2036 must be left out.
    // Ventricle labels such as 4 and 43 do not count as whole brain.
    const struct {
        float value;
        std::set<int> channels;
    } cases[] = {
        {16.5f, {1, 9}},   {16.4f, {9}},      {3.5f, {0}},       {0.4f, {}},        {-0.5f, {}},
        {4.0f, {0}},       {5.0f, {0}},       {43.0f, {0}},      {44.0f, {0}},      {53.0f, {2, 9}},
        {1006.0f, {3, 9}}, {2006.0f, {4, 9}}, {1007.0f, {5, 9}}, {2007.0f, {6, 9}}, {1015.0f, {7, 9}},
        {2015.0f, {8, 9}}, {250.0f, {}},      {256.0f, {}},      {251.0f, {9}},     {255.0f, {9}},
        {999.0f, {}},      {1036.0f, {}},     {1000.0f, {9}},    {1035.0f, {9}},    {1999.0f, {}},
        {2036.0f, {}},     {2000.0f, {9}},    {2035.0f, {9}},    {84.0f, {}},       {86.0f, {}},
        {85.0f, {9}},      {3.0f, {}},        {42.0f, {}},       {24.0f, {}},       {2.0f, {9}},
        {41.0f, {9}},
    };
    std::vector<float> values;
    for (const auto& c : cases) {
        values.push_back(c.value);
    }
    const auto atlas = row(values);
    // The value 0.7 is neither 0 nor 1, in contrast to the ten label masks, which are strictly
    // binary.
    const auto intracranial = row(std::vector<float>(values.size(), 0.7f));
    const auto channels = BrainParcellator::templateChannels(atlas, intracranial);
    ASSERT_EQ(channels.size(), 11u);
    // Since the channel is the caller's own image, later steps must not write to it.
    EXPECT_EQ(channels[10].GetPointer(), intracranial.GetPointer()) << "the same object, not a copy";
    for (std::size_t v = 0; v < values.size(); ++v) {
        for (int channel = 0; channel < 10; ++channel) {
            const float expected = cases[v].channels.count(channel) ? 1.0f : 0.0f;
            EXPECT_EQ(channels[channel]->GetBufferPointer()[v], expected)
                << "label value " << cases[v].value << ", channel " << channel;
        }
    }
    EXPECT_EQ(channels[0]->GetOrigin(), atlas->GetOrigin());
    EXPECT_EQ(channels[0]->GetSpacing(), atlas->GetSpacing());
    EXPECT_EQ(BrainParcellator::channelNames(),
              (std::vector<std::string>{"ventricles", "left_hippocampus", "right_hippocampus", "left_entorhinal",
                                        "right_entorhinal", "left_fusiform", "right_fusiform", "left_middle_temporal",
                                        "right_middle_temporal", "whole_brain", "intracranial"}));
}

// The steps after the warp: threshold equality in every channel, volumes from
// the input's spacing and the native header.
TEST(BrainParcellatorChannels, RegionsCarryCountsVolumesAndTheNativeHeader)
{
    for (const double spacing : {2.0, 1.0}) {
        SCOPED_TRACE(spacing);
        const auto image = row(std::vector<float>(5, 3.0f), spacing);
        // The input gets another origin than the aligned row, so a region that kept the aligned
        // header would be noticed.
        image->SetOrigin(itk::Point<double, 3>(-50.0));
        const auto rigid = row(std::vector<float>(5, 3.0f), spacing);
        std::vector<FloatImagePointer> warped;
        for (int c = 0; c < 11; ++c) {
            // Channel c: the first c % 5 voxels at exactly the threshold, one NaN.
            std::vector<float> values(5, std::nextafter(0.25f, 0.0f));
            for (int v = 0; v < c % 5; ++v) {
                values[v] = 0.25f;
            }
            // At most the first four voxels are set above, so the NaN in the last one never
            // replaces a counted voxel. It must end up outside the mask.
            values[4] = std::numeric_limits<float>::quiet_NaN();
            warped.push_back(row(values, spacing));
        }
        const auto result = BrainParcellator::regionsFromWarped(image, rigid, warped, 0.25f);
        // Spacing is in millimetres and 1000 cubic millimetres make one millilitre: 2 * 2 * 2 /
        // 1000 = 0.008 mL per voxel, and 0.001 mL at a spacing of 1.
        EXPECT_DOUBLE_EQ(result.voxelVolumeMl, spacing * spacing * spacing / 1000.0);
        ASSERT_EQ(result.regions.size(), 11u);
        for (int c = 0; c < 11; ++c) {
            const auto& region = result.regions[c];
            EXPECT_EQ(region.name, BrainParcellator::channelNames()[c]);
            // Channels 0, 5 and 10 have no voxel inside and still yield a region with count 0.
            // Single voxels in a one-row grid also survive, so no closing or largest-part step may
            // be applied to regions.
            EXPECT_EQ(region.voxelCount, std::size_t(c % 5));
            EXPECT_DOUBLE_EQ(region.volumeMl, double(c % 5) * result.voxelVolumeMl);
            EXPECT_EQ(region.mask->GetOrigin(), image->GetOrigin());
            for (int v = 0; v < 5; ++v) {
                EXPECT_EQ(region.mask->GetBufferPointer()[v], v < c % 5 ? 1 : 0);
            }
        }
        // Ten channels cannot be matched to eleven names, so the call must refuse them rather than
        // return a shorter list.
        warped.pop_back();
        EXPECT_THROW(BrainParcellator::regionsFromWarped(image, rigid, warped, 0.25f), std::invalid_argument);
    }
    // 1000 voxels of 2 mm make 8 mL.
    const auto image = NormalizationTestImages::makeAxisAligned(itk::Size<3>{{10, 10, 10}}, 2.0, 0, 0, 0,
                                                                [](const itk::Point<double, 3>&) { return 1.0f; });
    const auto result =
        BrainParcellator::regionsFromWarped(image, image, std::vector<FloatImagePointer>(11, image), 0.5f);
    EXPECT_DOUBLE_EQ(result.regions[9].volumeMl, 8.0);
}

class BrainParcellatorTest : public ::testing::Test {
protected:
    // The parcellator asks for its model under the inverse name, which is given the same file as
    // the forward one.
    BrainParcellatorTest()
    {
        files.config->models["affine_voxelmorph_inverse"] = files.config->models["affine_voxelmorph"];
    }

    // Builds both the atlas and the intracranial image. With 17 the grid splits into left
    // hippocampus and white matter; with 1 it holds 1 above the plane and 2 below, so the whole
    // grid passes the thresholds used here.
    FloatImagePointer padded(float value)
    {
        return NormalizationTestImages::paddedGrid([value](const itk::Point<double, 3>& p) {
            return p[2] > 0.0 ? value : 2.0f;  // labels 17 above the plane, cerebral white matter below
        });
    }

    NormalizationFixture files;
};

TEST_F(BrainParcellatorTest, ChecksArgumentsBeforeAnyModelLoads)
{
    EXPECT_EQ(messageOf([] { BrainParcellator(nullptr); }), "BrainParcellator requires configuration");
    // With the rigid model broken, its load error marks the cases whose arguments were accepted.
    // Construction itself must not touch the model.
    files.breakModel("rigid");
    const BrainParcellator parcellator(files.config);
    const auto atlas = padded(17.0f);
    const auto icv = padded(1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string badThreshold = "Brain parcellation threshold must be between 0 and 1";
    const std::string badImages = "Brain parcellation requires input, aparc+aseg, and intracranial images";
    const struct {
        FloatImagePointer image, atlas, icv;
        float threshold;
        std::string message;
    } cases[] = {
        {files.pet, atlas, icv, 0.0f, badThreshold},
        {files.pet, atlas, icv, 1.0f, badThreshold},
        {files.pet, atlas, icv, -0.2f, badThreshold},
        {files.pet, atlas, icv, nan, badThreshold},
        {nullptr, atlas, icv, 0.5f, badImages},
        {files.pet, nullptr, icv, 0.5f, badImages},
        {files.pet, atlas, nullptr, 0.5f, badImages},
        {files.pet, atlas, icv, 0.01f, "Failed to load rigid registration model."},
        {files.pet, atlas, icv, 0.99f, "Failed to load rigid registration model."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] { parcellator.parcellate(c.image, c.atlas, c.icv, c.threshold); }), c.message)
            << c.threshold;
    }
}

TEST_F(BrainParcellatorTest, ElevenChannelsInOneRunLeaveTheInputsAlone)
{
    const auto origin = files.pet->GetOrigin();
    const auto atlas = padded(17.0f);
    const auto icv = padded(1.0f);
    // The intracranial image goes into the channel list without being copied, so one of its voxels
    // is kept to show that the run did not change it.
    const float icvValue = icv->GetPixel(Index{{10, 10, 10}});
    const BrainParcellator parcellator(files.config);
    const auto result = parcellator.parcellate(files.pet, atlas, icv, 0.5f);
    ASSERT_EQ(result.regions.size(), 11u);
    EXPECT_EQ(files.pet->GetOrigin(), origin);
    EXPECT_EQ(icv->GetPixel(Index{{10, 10, 10}}), icvValue);
    // Finds a region by name and checks its header on the way, so each lookup also confirms that
    // the mask lies on the input's grid.
    const auto count = [&](const std::string& name) {
        for (const auto& region : result.regions) {
            if (region.name == name) {
                EXPECT_EQ(region.mask->GetOrigin(), origin);
                EXPECT_EQ(region.mask->GetLargestPossibleRegion(), files.pet->GetLargestPossibleRegion());
                return region.voxelCount;
            }
        }
        // The explicit type is needed: a lambda with a deduced return type must return the same
        // type from each return statement.
        return std::size_t(0);
    };
    EXPECT_GT(count("left_hippocampus"), 0u);
    // The atlas contains only the labels 17 and 2, so no voxel belongs to the right hippocampus
    // and its region stays empty.
    EXPECT_EQ(count("right_hippocampus"), 0u);
    EXPECT_GT(count("whole_brain"), count("left_hippocampus")) << "the hippocampus lies in the whole brain";
    // Equality is allowed because both cover the whole template here: labels 17 and 2 are both
    // whole brain, and the intracranial image is above the threshold throughout.
    EXPECT_GE(count("intracranial"), count("whole_brain"));

    VoxelMorphTestModels::Recipe collapsed;
    collapsed.templateImageInput = true;
    collapsed.inverseOutput = true;
    collapsed.inverseChannelEnd = 1;
    // Switches to a model that returns one channel for the eleven it is given. The existing
    // parcellator picks it up because models are looked up on each run.
    files.useVoxelMorphModel(collapsed);
    // The inverse entry is a copy of the path and does not follow the other one, so it is set
    // again after the switch.
    files.config->models["affine_voxelmorph_inverse"] = files.config->models["affine_voxelmorph"];
    EXPECT_EQ(messageOf([&] { parcellator.parcellate(files.pet, atlas, icv, 0.5f); }),
              "Inverse VoxelMorph output channel count does not match its input");
}

}  // namespace
