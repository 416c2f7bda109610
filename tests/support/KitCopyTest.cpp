#include "support/KitCopy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// The copy runs as the program from its own directory: a --config name is
// looked up beside the copied executable, and a copied kit file that a run
// (or anything else) changes or removes is reported.
TEST(KitCopy, RunsFromItsOwnDirectoryAndReportsChangedKitFiles)
{
    const TestSupport::KitCopy kit({"assets/configs/abetaindex.toml", "nii/padded_brain_mask.nii.gz"});
    EXPECT_NE(kit.directory(), std::string(RIDIZOVE_RUNTIME_DIR));
    EXPECT_EQ(kit.changedFiles(), std::vector<std::string>{});

    const auto run = kit.run({"brain-extract", "--config", "abetaindex.toml", "--input", kit.file("absent.nii"),
                              "--output", kit.file("out.nii")},
                             kit.directory());
    EXPECT_NE(run.out.find("Loading configuration from: " + kit.file("assets/configs/abetaindex.toml") + " [SUCCESS]"),
              std::string::npos)
        << run.out << run.err;

    std::ofstream(kit.file("nii/padded_brain_mask.nii.gz"), std::ios::app) << "x";
    std::filesystem::remove(kit.file("assets/configs/abetaindex.toml"));
    EXPECT_EQ(kit.changedFiles(),
              (std::vector<std::string>{"assets/configs/abetaindex.toml", "nii/padded_brain_mask.nii.gz"}));
}

}  // namespace
