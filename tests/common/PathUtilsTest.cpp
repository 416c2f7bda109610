/*
 * Checks the path helpers by comparing strings: where a suffix goes, which ending is dropped, and
 * which bytes must come through unchanged. Only the last test depends on the running process,
 * through /proc.
 */
#include "common/PathUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {
struct SuffixCase {
    std::string path;
    std::string suffix;
    std::string expected;
};

TEST(PathUtils, AddSuffixPutsTheSuffixBeforeTheExtension)
{
    // A leading dot starts no extension, so in "out/.nii.gz" only ".gz" counts and the suffix
    // lands before it.
    const SuffixCase cases[] = {
        {"out/a.nii", "_x", "out/a_x.nii"},
        // ".nii.gz" is one extension, so compressed outputs stay writable.
        {"out/a.nii.gz", "_x", "out/a_x.nii.gz"},
        {"out/a.NII.GZ", "_x", "out/a_x.NII.GZ"},
        {"a.tar.gz", "_x", "a.tar_x.gz"},
        {"a", "_x", "a_x"},
        {".hidden", "_x", ".hidden_x"},
        {"/abs/dir/scan.v1.nii", "_mask", "/abs/dir/scan.v1_mask.nii"},
        {"out/.nii.gz", "_x", "out/.nii_x.gz"},
        {"a.nii", "", "a.nii"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Common::path::addSuffix(c.path, c.suffix), c.expected) << c.path;
}

TEST(PathUtils, DeriveDebugBasePathDropsTheLastExtension)
{
    // Unlike in addSuffix, ".nii.gz" is not one extension here: only ".gz" goes.
    const std::pair<std::string, std::string> cases[] = {
        {"out/a.nii.gz", "out/a.nii"}, {"out/a.nii", "out/a"}, {"a.nii", "a"}, {"", ""}, {"/x/y/b", "/x/y/b"},
    };
    for (const auto& [output, expected] : cases)
        EXPECT_EQ(Common::path::deriveDebugBasePath(output), expected) << output;
}

TEST(PathUtils, ToLowerChangesAsciiLettersOnly)
{
    EXPECT_EQ(Common::path::toLower("AbC-Z_09.NII"), "abc-z_09.nii");
    // These bytes are É and é in UTF-8; lowering the first would turn \x89 into \xA9.
    EXPECT_EQ(Common::path::toLower("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
}

TEST(PathUtils, ConversionsKeepEveryByte)
{
    // \xff and \xfe occur in no valid UTF-8, so a conversion that replaced invalid bytes would
    // fail here.
    const std::string text = "dir/\xff\xfe name\xC3\xA9.nii";
    EXPECT_EQ(Common::path::toUtf8(Common::path::fromUtf8(text)), text);
    EXPECT_EQ(Common::path::legacyFileName(Common::path::fromUtf8(text)), text);
}

TEST(PathUtils, ExecutableDirectoryIsTheTestBinarysDirectory)
{
    char buffer[4096];
    // readlink adds no terminating null, so the string is built from the length, once -1 is ruled
    // out.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    const std::filesystem::path self(std::string(buffer, static_cast<std::size_t>(length)));
    EXPECT_EQ(Common::path::executableDirectory(), self.parent_path().string());
    // Compared as text: the macro must hold the link-free path without a trailing slash.
    EXPECT_EQ(Common::path::executableDirectory(), std::string(RIDIZOVE_RUNTIME_DIR));
}
}  // namespace
