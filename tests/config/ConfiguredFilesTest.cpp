#include "config/ConfiguredFiles.h"

#include "config/Configuration.h"

#include "core/ConsoleCapture.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

const std::string kDir = RIDIZOVE_RUNTIME_DIR;

// Role to path; a role named twice keeps every path, joined by " | ".
std::map<std::string, std::string> byRole(const std::vector<Common::fs::RunFile>& files)
{
    std::map<std::string, std::string> roles;
    for (const auto& file : files) {
        std::string& path = roles[file.role];
        path += (path.empty() ? "" : " | ") + file.path;
    }
    return roles;
}

// Every file the settings in force name, resolved as the readers resolve
// them: masks, templates and models joined to the executable's directory as
// text, fill-states maps as paths (an absolute one stands for itself), model
// lists entry by entry; settings that name no file are left out.
TEST(ConfiguredFiles, NameEveryFileTheSettingsInForceName)
{
    const TestSupport::TemporaryDirectory dir;
    const std::string config = dir.write("c.toml", "[models]\n"
                                                   "rigid = \"r.onnx\"\n"
                                                   "abeta_decoupler = [\"a1.onnx\", \"a2.onnx\"]\n"
                                                   "[templates]\n"
                                                   "padded = \"nii/padded.nii\"\n"
                                                   "abetaindex_mean = \"\"\n"
                                                   "[masks]\n"
                                                   "centiloid_voi = \"nii/voi.nii\"\n"
                                                   "[fillstates.tracers.fbp]\n"
                                                   "roi = \"" +
                                                       dir.file("roi.nii") +
                                                       "\"\n"
                                                       "mean = \"fs/mean.nii.gz\"\n"
                                                       "[processing]\n"
                                                       "max_iter = 5\n");
    Configuration configuration;
    ASSERT_TRUE(configuration.loadFromFile(config));

    const std::map<std::string, std::string> expected = {
        {"configuration path", config},
        {"models.rigid path", kDir + "/r.onnx"},
        {"models.abeta_decoupler path", kDir + "/a1.onnx | " + kDir + "/a2.onnx"},
        {"templates.padded path", kDir + "/nii/padded.nii"},
        {"masks.centiloid_voi path", kDir + "/nii/voi.nii"},
        {"fillstates.tracers.fbp.roi path", dir.file("roi.nii")},
        {"fillstates.tracers.fbp.mean path", kDir + "/fs/mean.nii.gz"},
    };
    EXPECT_EQ(byRole(Pipeline::configuredFiles(configuration, config)), expected);
}

// Before it loads its configuration a run learns the files it names from the
// same file, or the built-in settings when the file cannot be used, without a
// word: the run's own loading reports the outcome once.
TEST(ConfiguredFiles, AreReadSilentlyFromTheFileTheRunWillLoad)
{
    const TestSupport::TemporaryDirectory dir;
    const std::string good = dir.write("good.toml", "[templates]\npadded = \"mine.nii\"\n");
    const std::string broken = dir.write("broken.toml", "[templates\npadded = ");
    RunnerTesting::ConsoleCapture console;

    const auto fromFile = byRole(Pipeline::configuredFiles(good));
    EXPECT_EQ(fromFile.at("templates.padded path"), kDir + "/mine.nii");
    EXPECT_EQ(fromFile.count("masks.centiloid_voi path"), 0u);

    for (const std::string& unusable : {broken, dir.file("missing.toml")}) {
        const auto builtIn = byRole(Pipeline::configuredFiles(unusable));
        EXPECT_EQ(builtIn.at("templates.padded path"), kDir + "/nii/paddedTemplate.nii") << unusable;
        EXPECT_EQ(builtIn.at("masks.centiloid_voi path"), kDir + "/nii/voi_ctx_2mm.nii") << unusable;
        EXPECT_EQ(builtIn.at("fillstates.tracers.ftp.roi path"), kDir + "/assets/nii/CenTauR.nii") << unusable;
        EXPECT_EQ(builtIn.at("configuration path"), unusable);
    }
    EXPECT_EQ(console.both(), "");
}

}  // namespace
