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

}  // namespace
