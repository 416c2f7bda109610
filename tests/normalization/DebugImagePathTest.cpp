#include "normalization/DebugImagePath.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The steps of a run that saves every image, the numbered ones up to 40.
const DebugImagePath::Steps kEveryImage{true, 40, true, 41};

TEST(DebugImagePathTest, NamesArePrefixUnderscoreNameAndNii)
{
    EXPECT_EQ(DebugImagePath::make("out/a", DebugImagePath::Image::RigidPass, 0, {}), "out/a_rigid0.nii");
    EXPECT_EQ(DebugImagePath::make("out/a", DebugImagePath::Image::Rigid, 0, {"in/a.nii", "out/a.nii"}),
              "out/a_rigid.nii");
}

TEST(DebugImagePathTest, ANameThatHitsTheInputOrOutputIsRefused)
{
    const TestSupport::TemporaryDirectory temporary;
    const auto& dir = temporary.path();
    std::ofstream(dir / "sub_rigid.nii") << "x";
    std::filesystem::create_symlink(dir / "sub_rigid.nii", dir / "link.nii");

    const std::string prefix = (dir / "sub").string();
    struct Case {
        const char* name;
        std::string kept;
    };
    const Case cases[] = {
        {"same text", prefix + "_rigid.nii"},
        {"written another way", (dir / "." / "sub_rigid.nii").string()},
        {"reached through a link", (dir / "link.nii").string()},
    };
    // A link under the image's name to a file read by its own path is
    // replaced; the file is not written through it.
    std::ofstream(dir / "in.nii") << "x";
    std::filesystem::create_symlink("in.nii", dir / "sub_rigid0.nii");
    EXPECT_EQ(DebugImagePath::make(prefix, DebugImagePath::Image::RigidPass, 0, {(dir / "in.nii").string()}),
              prefix + "_rigid0.nii");
    for (const auto& c : cases) {
        try {
            DebugImagePath::make(prefix, DebugImagePath::Image::Rigid, 0, {"unrelated.nii", c.kept});
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Debug image would overwrite an input or output file: " + prefix + "_rigid.nii")
                << c.name;
        }
    }
}

// The names the normalizers give their images, and only those, after the
// prefix's last component and an underscore.
TEST(DebugImagePathTest, DebugImageNamesAreTheNormalizersOwn)
{
    struct Case {
        const char* name;
        bool debugImage;
    };
    const Case cases[] = {
        {"r_rigid.nii", true},
        {"r_rigid0.nii", true},
        {"r_rigid12.nii", true},
        {"r_rigid_preprocessed.nii", true},
        {"r_elastic_preprocessed.nii", true},
        {"r_inverse_warped_channel_3.nii", true},
        {"r_rigid.nii.gz", false},
        {"r_rigidx.nii", false},
        {"r_inverse_warped_channel_.nii", false},
        {"r_elastic.nii", false},
        {"s_rigid.nii", false},
        {"rr_rigid.nii", false},
        {"r.nii", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DebugImagePath::isDebugImageName(c.name, "r", kEveryImage), c.debugImage) << c.name;
    }
}

// A run saves the images of the steps it takes, and no other: one rigid
// alignment or the iterative one (passes 0 to 5), the warp onto the template
// or the inverse warp of a number of channels.
TEST(DebugImagePathTest, DebugImageNamesAreThoseOfTheStepsARunTakes)
{
    using DebugImagePath::normalizationSteps;
    struct Case {
        const char* run;
        DebugImagePath::Steps steps;
        std::vector<std::string> saved;
        std::vector<std::string> notSaved;
    };
    const Case cases[] = {
        {"rigid",
         normalizationSteps(false, false, true),
         {"rigid_preprocessed", "rigid"},
         {"rigid0", "elastic_preprocessed", "inverse_warped_channel_0"}},
        {"rigid -i",
         normalizationSteps(true, false, true),
         {"rigid_preprocessed", "rigid0", "rigid5"},
         {"rigid", "rigid6", "rigid05", "elastic_preprocessed"}},
        {"normalize",
         normalizationSteps(false, false, false),
         {"rigid_preprocessed", "rigid", "elastic_preprocessed"},
         {"rigid0", "inverse_warped_channel_0"}},
        {"normalize -m",
         normalizationSteps(false, true, false),
         {"elastic_preprocessed"},
         {"rigid_preprocessed", "rigid", "rigid0"}},
        {"brain-extract",
         DebugImagePath::Steps{true, 0, false, 1},
         {"rigid_preprocessed", "rigid", "elastic_preprocessed", "inverse_warped_channel_0"},
         {"inverse_warped_channel_1", "rigid0"}},
        {"nothing", DebugImagePath::Steps{}, {}, {"rigid", "rigid_preprocessed", "elastic_preprocessed"}},
    };
    for (const auto& c : cases) {
        for (const auto& name : c.saved) {
            EXPECT_TRUE(DebugImagePath::isDebugImageName("r_" + name + ".nii", "r", c.steps)) << c.run << " " << name;
        }
        for (const auto& name : c.notSaved) {
            EXPECT_FALSE(DebugImagePath::isDebugImageName("r_" + name + ".nii", "r", c.steps)) << c.run << " " << name;
        }
    }
}

// A file a run reads that a debug image of its prefix would replace becomes
// one of the run's outputs, in the prefix's folder under the name it is
// reached by (its own, or a link's on the way, or its target's); other files
// add nothing.
TEST(DebugImagePathTest, DebugImagesOverTheRunsFilesBecomeItsOutputs)
{
    const TestSupport::TemporaryDirectory temporary;
    const auto& dir = temporary.path();
    std::ofstream(dir / "r_rigid2.nii") << "x";
    std::filesystem::create_symlink(dir / "r_rigid2.nii", dir / "template.nii");
    const std::string prefix = (dir / "r").string();
    const std::vector<Common::fs::RunFile> files{{"input path", (dir / "pet.nii").string()},
                                                 {"templates.padded path", (dir / "template.nii").string()},
                                                 {"masks.x path", "elsewhere/r_elastic_preprocessed.nii"},
                                                 {"unused path", ""}};

    const auto outputs = DebugImagePath::outputsOver(prefix, kEveryImage, files);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].role, "debug image path");
    EXPECT_EQ(outputs[0].path, (dir / "r_rigid2.nii").string());
    EXPECT_EQ(outputs[1].path, (dir / "r_elastic_preprocessed.nii").string());
    EXPECT_EQ(Common::fs::overwriteRefusal(files, outputs),
              "The debug image path must differ from the templates.padded path: " + (dir / "r_rigid2.nii").string());
    EXPECT_TRUE(DebugImagePath::outputsOver("", kEveryImage, files).empty());
    EXPECT_EQ(DebugImagePath::withDebugImages("", kEveryImage, files, {{"output path", "o.nii"}}).size(), 1u);
}

// The writers name their images only through the one list the check knows:
// each image gets its own name, and every name make gives, fixed or
// numbered, is a debug image's name that outputsOver foresees.
TEST(DebugImagePathTest, EveryImageTheWritersNameIsOneTheCheckKnows)
{
    using DebugImagePath::Image;
    const struct {
        Image image;
        std::size_t number;
        const char* name;
    } names[] = {
        {Image::RigidPreprocessed, 0, "rigid_preprocessed"},
        {Image::Rigid, 7, "rigid"},
        {Image::RigidPass, 0, "rigid0"},
        {Image::RigidPass, 12, "rigid12"},
        {Image::ElasticPreprocessed, 0, "elastic_preprocessed"},
        {Image::InverseWarpedChannel, 10, "inverse_warped_channel_10"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(DebugImagePath::nameOf(n.image, n.number), n.name);
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(Image::Count); ++i) {
        for (const std::size_t number : {0u, 3u, 40u}) {
            const std::string path = DebugImagePath::make("out/r", static_cast<Image>(i), number, {});
            const std::string fileName = std::filesystem::path(path).filename().string();
            SCOPED_TRACE(fileName);
            EXPECT_TRUE(DebugImagePath::isDebugImageName(fileName, "r", kEveryImage));
            const auto outputs =
                DebugImagePath::outputsOver("out/r", kEveryImage, {{"masks.x path", "elsewhere/" + fileName}});
            ASSERT_EQ(outputs.size(), 1u);
            EXPECT_EQ(outputs[0].path, path);
        }
    }
}

// A debug image may replace no name by which a file the run reads is reached,
// link by link, nor another name of it (a hard link); it is refused before
// the run starts, naming the file's setting. Files elsewhere that only share
// a debug image's name give that image once, and an earlier run's debug image
// beside the prefix is no file of the run: neither is refused.
TEST(DebugImagePathTest, DebugImagesMayReplaceNoNameOfAFileTheRunReads)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> make;
        std::vector<std::string> reads;  // the run's files below the test directory, in this order
        std::string prefix;              // below the test directory
        std::string refused;             // the debug image refused, below the test directory; empty: none
        std::size_t images = 1;          // debug image paths the run may write over its files
        DebugImagePath::Steps steps = kEveryImage;
    };
    const Case cases[] = {
        {"a link in the middle of a chain",
         [](const fs::path& dir) {
             fs::create_symlink("r_rigid.nii", dir / "c1.nii");
             fs::create_symlink("real/t.nii", dir / "r_rigid.nii");
         },
         {"c1.nii"},
         "r",
         "r_rigid.nii"},
        {"a linked folder on the way",
         [](const fs::path& dir) {
             fs::create_symlink("r_rigid3.nii/t.nii", dir / "c1.nii");
             fs::create_directory_symlink("real", dir / "r_rigid3.nii");
         },
         {"c1.nii"},
         "r",
         "r_rigid3.nii"},
        {"a hard link",
         [](const fs::path& dir) {
             fs::create_hard_link(dir / "real" / "t.nii", dir / "r_inverse_warped_channel_2.nii");
         },
         {"real/t.nii"},
         "r",
         "r_inverse_warped_channel_2.nii"},
        {"two files elsewhere under one debug image's name",
         [](const fs::path& dir) {
             fs::create_directories(dir / "a");
             fs::create_directories(dir / "b");
             fs::copy_file(dir / "real" / "t.nii", dir / "a" / "r_rigid.nii");
             fs::copy_file(dir / "real" / "t.nii", dir / "b" / "r_rigid.nii");
         },
         {"a/r_rigid.nii", "b/r_rigid.nii"},
         "c/r",
         ""},
        {"an earlier run's debug image",
         [](const fs::path& dir) { fs::copy_file(dir / "real" / "t.nii", dir / "r_rigid.nii"); },
         {"real/t.nii"},
         "r",
         ""},
        {"a link to a file the run reads by its own path",
         [](const fs::path& dir) { fs::create_symlink("real/t.nii", dir / "r_rigid.nii"); },
         {"real/t.nii"},
         "r",
         ""},
        {"earlier debug images linked to each other",
         [](const fs::path& dir) {
             fs::copy_file(dir / "real" / "t.nii", dir / "r_rigid0.nii");
             fs::create_symlink("r_rigid0.nii", dir / "r_rigid.nii");
         },
         {"real/t.nii"},
         "r",
         "",
         2},
        {"a hard link under a pass the run never reaches",
         [](const fs::path& dir) { fs::create_hard_link(dir / "real" / "t.nii", dir / "r_rigid6.nii"); },
         {"real/t.nii"},
         "r",
         "",
         0,
         DebugImagePath::normalizationSteps(true, false, false)},
        {"a hard link under a pass the run may reach",
         [](const fs::path& dir) { fs::create_hard_link(dir / "real" / "t.nii", dir / "r_rigid5.nii"); },
         {"real/t.nii"},
         "r",
         "r_rigid5.nii",
         1,
         DebugImagePath::normalizationSteps(true, false, false)},
        {"a file the run reads, missing under a debug image's name",
         [](const fs::path&) {},
         {"r_elastic_preprocessed.nii"},
         "r",
         "r_elastic_preprocessed.nii"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TestSupport::TemporaryDirectory temporary;
        const auto& dir = temporary.path();
        temporary.write("real/t.nii", "scan");
        c.make(dir);
        std::vector<Common::fs::RunFile> reads;
        for (const auto& read : c.reads) {
            reads.push_back({"templates.x" + std::to_string(reads.size()) + " path", (dir / read).string()});
        }
        const auto outputs = DebugImagePath::outputsOver((dir / c.prefix).string(), c.steps, reads);
        EXPECT_EQ(outputs.size(), c.images);
        const std::string refusal = Common::fs::overwriteRefusal(reads, outputs);
        EXPECT_EQ(refusal, c.refused.empty() ? ""
                                             : "The debug image path must differ from the templates.x0 path: " +
                                                   (dir / c.refused).string());
        EXPECT_EQ(DebugImagePath::withDebugImages((dir / c.prefix).string(), c.steps, reads, {}).size(), c.images);
    }
}

}  // namespace
