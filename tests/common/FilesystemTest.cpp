/*
 * Checks the path helpers of Common::fs, from judging a name to finding out which file a path
 * reaches. The first tests work on path text alone and need no files. The FilesystemTree tests
 * share a fixture that builds a new folder tree before each test, with files to be found beside
 * others to be passed over, and compare results as paths relative to its root. The link tests
 * build small trees of their own, since what matters there is how symbolic and hard links lead to
 * a file.
 */
#include "common/Filesystem.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {
TEST(Filesystem, IsNiftiFileByNameAlone)
{
    // None of these files exist: the answer comes from the ending, in whatever letter case.
    for (const char* name : {"a.nii", "a.NII", "a.nii.gz", "a.Nii.Gz", "dir.x/b.nii"})
        EXPECT_TRUE(Common::fs::isNiftiFile(name)) << name;
    // ".nii" is a bare dot name without an extension, "a.nii.gz/" has an empty file name, and
    // ".gz" counts only after ".nii".
    for (const char* name : {"a.gz", "a.nii.bak", "nii", ".nii", "a.hdr", "a.nii.gz/", "a.img.gz"})
        EXPECT_FALSE(Common::fs::isNiftiFile(name)) << name;
}

TEST(Filesystem, BaseNameFromNiftiStripsLowerCaseNiiGzWhole)
{
    // A lower-case ".nii.gz" goes as a whole; otherwise just the last extension is dropped, so
    // "a.NII.GZ" keeps its ".NII". Folders are dropped as well.
    const std::pair<const char*, const char*> cases[] = {
        {"sub-01_pet.nii.gz", "sub-01_pet"},
        {"sub-01_pet.nii", "sub-01_pet"},
        {"a.b.nii", "a.b"},
        {"a.NII.GZ", "a.NII"},
        {"scan.NII.GZ", "scan.NII"},
        {"notes.txt", "notes"},
        {"in/x/y.nii.gz", "y"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(Common::fs::baseNameFromNifti(path), expected) << path;
}

TEST(Filesystem, IsBidsPetNiftiFile)
{
    // The "pet" folder may be in either case, directly above the file or further up, as in
    // "pet/deep/er".
    for (const char* path : {"bids/sub-01/pet/sub-01_pet.nii.gz", "bids/sub-01/ses-1/PET/sub-01_ses-1_trc-pib_pet.nii",
                             "pet/deep/er/sub-7_pet.nii", "/pet/sub-1_pet.nii"})
        EXPECT_TRUE(Common::fs::isBidsPetNiftiFile(path)) << path;
    // Unlike the folder, the file name is case-sensitive: "_PET" and ".NII.GZ" are refused. The
    // folder must match as a whole name ("pets" does not), and the name must start with "sub-".
    for (const char* path : {"bids/sub-01/anat/sub-01_pet.nii.gz", "sub-01_pet.nii.gz", "bids/pet/sub-01_PET.nii.gz",
                             "bids/pet/sub-01_pet.NII.GZ", "bids/pet/sub-01_pet.json", "bids/pet/ses-01_pet.nii",
                             "bids/pets/sub-01_pet.nii"})
        EXPECT_FALSE(Common::fs::isBidsPetNiftiFile(path)) << path;
}

TEST(Filesystem, BuildOutputPathPutsEveryInputDirectlyInTheOutputDirectory)
{
    // The input contributes just its base name; the suffix brings the new extension, so it must
    // contain one.
    EXPECT_EQ(Common::fs::buildOutputPath("in/sub-01/pet/sub-01_pet.nii.gz", "out", "_abetaindex.nii"),
              "out/sub-01_pet_abetaindex.nii");
    EXPECT_EQ(Common::fs::buildOutputPath("a.nii", "/o/p", "_x.nii.gz"), "/o/p/a_x.nii.gz");
}

// googletest makes a new fixture object for each test, so files that one test adds are not seen by
// the next.
class FilesystemTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* file :
             {"flat/B.nii", "flat/a.nii", "flat/c.nii.GZ", "flat/.hidden.nii", "flat/notes.txt", "flat/sub/deep.nii",
              // a PET-BIDS dataset
              "bids/sub-01/pet/sub-01_pet.nii.gz", "bids/sub-01/ses-1/pet/sub-01_ses-1_pet.nii.gz",
              "bids/sub-02/pet/sub-02_trc-pib_pet.nii", "bids/sub-02/anat/sub-02_pet.nii",
              "bids/sub-02/pet/sub-02_pet.json", "bids/sub-03/PET/sub-03_pet.nii", "bids/sub-10/pet/sub-10_pet.nii",
              "sorted/pet/a/sub-z_pet.nii", "sorted/pet/a-b/sub-c_pet.nii"})
            tree.write(file, "x");
        // A folder with a NIfTI name, which the flat search must pass over. It stays empty, and
        // the IsDirectoryEmpty test relies on that.
        fs::create_directories(tree.path() / "flat" / "dir.nii");
        fs::create_symlink(tree.path() / "flat" / "a.nii", tree.path() / "flat" / "link.nii");
    }

    // Works on the path text without resolving links, so link.nii keeps its own name instead of
    // turning into a.nii. The order of the files is kept, as the tests check it.
    std::vector<std::string> relative(const std::vector<fs::path>& files) const
    {
        std::vector<std::string> names;
        for (const auto& file : files)
            names.push_back(file.lexically_relative(tree.path()).string());
        return names;
    }

    TestSupport::TemporaryDirectory tree;
};

TEST_F(FilesystemTree, CollectNiftiFilesIsFlatAndSortedByBytes)
{
    // With an empty pattern the search stays in the one folder, so flat/sub/deep.nii is left out,
    // while the link to a file counts. By bytes, "." (0x2E) comes before "B" (0x42) and "B" before
    // "a" (0x61).
    EXPECT_EQ(
        relative(Common::fs::collectInputNiftiFiles(tree.path() / "flat", "")),
        (std::vector<std::string>{"flat/.hidden.nii", "flat/B.nii", "flat/a.nii", "flat/c.nii.GZ", "flat/link.nii"}));
}

TEST_F(FilesystemTree, CollectBidsSelectsByPatternOnPathFileNameOrBaseName)
{
    // The expected files in sorted order: "pet" comes before "ses-1" within sub-01. The file under
    // anat and the .json file are in the tree but must not turn up.
    const std::string all[] = {"bids/sub-01/pet/sub-01_pet.nii.gz", "bids/sub-01/ses-1/pet/sub-01_ses-1_pet.nii.gz",
                               "bids/sub-02/pet/sub-02_trc-pib_pet.nii", "bids/sub-03/PET/sub-03_pet.nii",
                               "bids/sub-10/pet/sub-10_pet.nii"};
    // A non-empty pattern switches to the search through subfolders. It may match anywhere in the
    // text unless anchored: "sub-1" finds sub-10 but not sub-01, where a 0 follows the dash. The
    // pattern "^sub-02/" works because paths are taken relative to the searched root.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {".", {all[0], all[1], all[2], all[3], all[4]}},
        {"ses-1", {all[1]}},
        {"^sub-01_ses-1_pet$", {all[1]}},  // whole base name
        {"^sub-02/", {all[2]}},            // relative path
        {"trc-pib_pet\\.nii$", {all[2]}},  // file name
        {"sub-1", {all[4]}},               // case-sensitive search
        {"SUB", {}},
    };
    for (const auto& [pattern, expected] : cases) {
        std::vector<std::string> want;
        for (const auto& e : expected)
            want.push_back(e);
        EXPECT_EQ(relative(Common::fs::collectInputNiftiFiles(tree.path() / "bids", pattern)), want) << pattern;
    }
}

// As text, "-" (0x2D) sorts before "/" (0x2F), which would put a-b first; compared folder by
// folder, "a" is a prefix of "a-b" and comes first.
TEST_F(FilesystemTree, SortingIsByComponents)
{
    // "a" < "a-b" as components, although "a-b/..." < "a/..." as text.
    EXPECT_EQ(relative(Common::fs::collectBidsPetNiftiFiles(tree.path() / "sorted", ".")),
              (std::vector<std::string>{"sorted/pet/a/sub-z_pet.nii", "sorted/pet/a-b/sub-c_pet.nii"}));
}

TEST_F(FilesystemTree, MissingRootsGiveEmptyListsEvenWithAnInvalidPattern)
{
    EXPECT_TRUE(Common::fs::collectInputNiftiFiles(tree.path() / "missing", "").empty());
    // A root that does not exist ends the search before the pattern is compiled, so the broken
    // "([" goes unnoticed here and throws only for an existing root.
    EXPECT_TRUE(Common::fs::collectInputNiftiFiles(tree.path() / "missing", "([").empty());
    EXPECT_THROW(Common::fs::collectInputNiftiFiles(tree.path() / "bids", "(["), std::regex_error);
}

TEST_F(FilesystemTree, EnsureDirectories)
{
    // A bare name has no parent to make, which counts as success; the file itself must not be
    // created.
    EXPECT_TRUE(Common::fs::ensureParentDirectory("bare.nii"));
    EXPECT_FALSE(fs::exists("bare.nii"));
    EXPECT_TRUE(Common::fs::ensureParentDirectory(tree.file("out/new/x.nii")));
    EXPECT_TRUE(fs::is_directory(tree.path() / "out" / "new"));
    EXPECT_TRUE(Common::fs::ensureParentDirectory(tree.file("out/new/y.nii")));

    // Here the parent itself exists as a regular file, which is reported by false. Further down, a
    // file sits one level higher, so the parent cannot be made at all and the call throws.
    tree.write("blocked/new", "file");
    EXPECT_FALSE(Common::fs::ensureParentDirectory(tree.file("blocked/new/x.nii")));
    tree.write("file", "file");
    try {
        Common::fs::ensureParentDirectory(tree.file("file/new/x.nii"));
        ADD_FAILURE() << "a folder below a file was made";
    } catch (const Common::fs::OutputFolderError& error) {
        // The message names the folder that was asked for, file/new, not the file in its way. The
        // reason is built from the error code because its wording depends on the platform.
        EXPECT_EQ(std::string(error.what()), "Cannot create the output folder " + tree.file("file/new") + " (" +
                                                 std::make_error_code(std::errc::not_a_directory).message() + ")");
    }

    EXPECT_TRUE(Common::fs::ensureDirectory(tree.path() / "made" / "deep"));
    // Already made as a step on the way to made/deep; an existing folder is a success, an existing
    // file of that name is not.
    EXPECT_TRUE(Common::fs::ensureDirectory(tree.path() / "made"));
    EXPECT_FALSE(Common::fs::ensureDirectory(tree.path() / "file"));
}

TEST_F(FilesystemTree, IsDirectoryEmpty)
{
    // A missing path and a regular file both count as empty, so true does not tell a caller that
    // the folder exists.
    EXPECT_TRUE(Common::fs::isDirectoryEmpty(tree.path() / "missing"));
    EXPECT_TRUE(Common::fs::isDirectoryEmpty(tree.path() / "flat" / "a.nii"));
    EXPECT_TRUE(Common::fs::isDirectoryEmpty(tree.path() / "flat" / "dir.nii"));
    EXPECT_FALSE(Common::fs::isDirectoryEmpty(tree.path() / "flat"));
}

// Paths that reach the input.nii of a directory, and paths that do not. A
// write to any of the first would replace it.
TEST(Filesystem, SameFileResolvesLinks)
{
    const TestSupport::TemporaryDirectory dir;
    const std::string input = dir.write("in/input.nii", "scan");
    // Same content as input.nii, so a comparison by content would wrongly call them the same file.
    dir.write("in/other.nii", "scan");
    fs::create_directory(dir.path() / "links");
    fs::create_symlink(input, dir.path() / "links" / "symbolic.nii");
    // A hard link has no target to resolve: both names lead to one file, and only the file's
    // identity shows it.
    fs::create_hard_link(input, dir.path() / "links" / "hard.nii");
    fs::create_directory_symlink(dir.path() / "in", dir.path() / "folder");
    // The folder "new" is never made, so this link points to a place that does not exist yet.
    fs::create_symlink(dir.path() / "new" / "made.nii", dir.path() / "links" / "dangling.nii");

    // An empty path equals nothing, not even another empty one. In "missing/../in/input.nii" the
    // absent folder is cancelled by the ".." after it, so the path still reaches the input.
    const struct {
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {input, input, true},
        {input, dir.file("in/./input.nii"), true},
        {input, dir.file("links/symbolic.nii"), true},
        {dir.file("links/hard.nii"), input, true},
        {dir.file("folder/input.nii"), input, true},
        {dir.file("missing/../in/input.nii"), input, true},
        {input, dir.file("in/other.nii"), false},
        {input, dir.file("in/absent.nii"), false},
        {input, "", false},
        {"", "", false},
        // Neither exists yet: the place a write would reach.
        {dir.file("folder/new.nii"), dir.file("in/new.nii"), true},
        {dir.file("links/dangling.nii"), dir.file("new/made.nii"), true},
        {dir.file("in/new.nii"), dir.file("in/new.nii.gz"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Common::fs::sameFile(c.a, c.b), c.same) << c.a << " / " << c.b;
        // The answer must not depend on the order of the two paths.
        EXPECT_EQ(Common::fs::sameFile(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}
}  // namespace

namespace {

// The names a path reaches its file by: the path, every link met on the way
// (a folder of the path, the file itself, and again in what a link points
// to), each named in a folder reached without links, and the file's place.
TEST(Filesystem, NamesReachingFollowEveryLinkOnTheWay)
{
    const TestSupport::TemporaryDirectory dir;
    // The temporary folder may itself lie behind a link, which would add names to every list
    // below, so the root is resolved first.
    const fs::path root = fs::canonical(dir.path());
    const auto at = [&root](const std::string& relative) { return (root / relative).string(); };
    dir.write("real/t.nii", "scan");
    dir.write("a/x.nii", "scan");
    fs::create_directories(root / "a" / "b");
    // A relative target is read from the folder that holds the link, here the root.
    fs::create_directory_symlink("real", root / "folder");
    fs::create_symlink("folder/t.nii", root / "middle.nii");
    fs::create_symlink(root / "middle.nii", root / "first.nii");
    fs::create_directory_symlink(root / "a" / "b", root / "deep");
    // Read from a/b, where the link lies, not from the folder named "deep".
    fs::create_symlink("../x.nii", root / "a" / "b" / "up.nii");

    // For first.nii: the path as given, the link first.nii, its target middle.nii, the link
    // "folder" met in "folder/t.nii", and last real/t.nii. The first entry is the path as written
    // and the last is the file's place, so a path without links appears twice.
    const struct {
        const char* what;
        std::string path;
        std::vector<std::string> names;
    } cases[] = {
        {"a file without links", at("real/t.nii"), {at("real/t.nii"), at("real/t.nii")}},
        {"a chain of links",
         at("first.nii"),
         {at("first.nii"), at("first.nii"), at("middle.nii"), at("folder"), at("real/t.nii")}},
        {"a linked folder on the way", at("folder/t.nii"), {at("folder/t.nii"), at("folder"), at("real/t.nii")}},
        {"a file not made yet in a linked folder",
         at("folder/new.nii"),
         {at("folder/new.nii"), at("folder"), at("real/new.nii")}},
        {"a path written another way",
         at("missing/../first.nii"),
         {at("missing/../first.nii"), at("first.nii"), at("middle.nii"), at("folder"), at("real/t.nii")}},
        {"a relative link in a linked folder",
         at("deep/up.nii"),
         {at("deep/up.nii"), at("deep"), at("a/b/up.nii"), at("a/x.nii")}},
        {"no path", "", {}},
    };
    for (const auto& c : cases) {
        // Comparing whole lists also fixes the order of the names and their repeats.
        EXPECT_EQ(Common::fs::namesReaching(c.path), c.names) << c.what;
    }
}

}  // namespace
