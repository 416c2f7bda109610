#include "normalization/DebugImagePath.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

TEST(DebugImagePathTest, NamesArePrefixUnderscoreNameAndNii)
{
    EXPECT_EQ(DebugImagePath::make("out/a", "rigid0", {}), "out/a_rigid0.nii");
    EXPECT_EQ(DebugImagePath::make("out/a", "rigid", {"in/a.nii", "out/a.nii"}), "out/a_rigid.nii");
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
    for (const auto& c : cases) {
        try {
            DebugImagePath::make(prefix, "rigid", {"unrelated.nii", c.kept});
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
        EXPECT_EQ(DebugImagePath::isDebugImageName(c.name, "r"), c.debugImage) << c.name;
    }
}

// A file a run reads that a debug image of its prefix would replace becomes
// one of the run's outputs, in the prefix's folder under the name it is
// reached by (its own, or its link's target's); other files add nothing.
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

    const auto outputs = DebugImagePath::outputsOver(prefix, files);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].role, "debug image path");
    EXPECT_EQ(outputs[0].path, (dir / "r_rigid2.nii").string());
    EXPECT_EQ(outputs[1].path, (dir / "r_elastic_preprocessed.nii").string());
    EXPECT_EQ(Common::fs::overwriteRefusal(files, outputs),
              "The debug image path must differ from the templates.padded path: " + (dir / "r_rigid2.nii").string());
    EXPECT_TRUE(DebugImagePath::outputsOver("", files).empty());
    EXPECT_EQ(DebugImagePath::withDebugImages("", files, {{"output path", "o.nii"}}).size(), 1u);
}

}  // namespace
