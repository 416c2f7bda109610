/*
 * Tests the settings store on its own: values are kept as text under dotted keys, and the typed
 * getters convert them when asked. A new Configuration already holds the built-in settings, so the
 * tests read those directly and use setString to replace or add single keys. The path getters join
 * the stored text to the executable's directory without looking at it.
 */
#include "config/Configuration.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::string kDir = RIDIZOVE_RUNTIME_DIR;

// The same text is read as a number and as a flag. A true boolDefault with a false result shows
// that unrecognised text means false, not the default.
struct ConversionCase {
    std::string stored;
    int intDefault;
    int expectedInt;
    bool boolDefault;
    bool expectedBool;
};

TEST(Configuration, ConvertsStoredTextWithCallerDefaults)
{
    // Numbers are read from the start of the text: "12abc" gives 12 and " -4" gives -4.
    // 99999999999 does not fit an int, so the default 7 comes back. A flag allows no leading
    // blank: " true" is false.
    const ConversionCase cases[] = {
        {"2.000000", 7, 2, false, false},    {"12abc", 7, 12, false, false}, {"abc", 7, 7, true, false},
        {"99999999999", 7, 7, false, false}, {" -4", 7, -4, false, false},   {"YES", 0, 0, false, true},
        {"Yes", 0, 0, false, true},          {"1", 0, 1, false, true},       {"true", 0, 0, false, true},
        {"on", 0, 0, true, false},           {" true", 0, 0, true, false},   {"", 3, 3, true, false},
    };
    for (const auto& c : cases) {
        Configuration config;
        config.setString("k", c.stored);
        EXPECT_EQ(config.getInt("k", c.intDefault), c.expectedInt) << c.stored;
        EXPECT_EQ(config.getBool("k", c.boolDefault), c.expectedBool) << c.stored;
    }
    Configuration config;
    EXPECT_EQ(config.getInt("missing", 9), 9);
    EXPECT_TRUE(config.getBool("missing", true));
    EXPECT_FALSE(config.getBool("missing", false));
}

TEST(Configuration, FloatsParseLikeTheStandardLibrary)
{
    Configuration config;
    EXPECT_FLOAT_EQ(config.getFloat("centiloid.tracers.pib.slope", 0.0f), 93.7f);
    EXPECT_FLOAT_EQ(config.getFloat("centaurz.detailed_regions.meta_temporal.tracers.gtp1.slope", 0.0f), 9.6f);
    config.setString("empty", "");
    EXPECT_FLOAT_EQ(config.getFloat("empty", 1.5f), 1.5f);
    // Too small for a float, which counts as a failed conversion: the default 4 is returned, not
    // 0.
    config.setString("tiny", "1e-60");
    EXPECT_FLOAT_EQ(config.getFloat("tiny", 4.0f), 4.0f);
    config.setString("hex", "0x10");
    EXPECT_FLOAT_EQ(config.getFloat("hex", 0.0f), 16.0f);
    EXPECT_EQ(config.getInt("processing.crop_mni.size_y", 0), 95);
    // The trailing zero shows that built-in values are kept as written.
    EXPECT_EQ(config.getString("centaurz.detailed_regions.frontal.tracers.pmpbb3.slope", ""), "15.70");
}

TEST(Configuration, PathGettersJoinTextBelowTheExecutableDirectory)
{
    Configuration config;
    EXPECT_EQ(config.getModelPath("affine_voxelmorph"), kDir + "/models/registration/affine_voxelmorph.onnx");
    EXPECT_EQ(config.getModelPath("affine_voxelmorph_inverse"), kDir + "/models/registration/affine_voxelmorph.onnx");
    EXPECT_EQ(config.getTemplatePath("padded"), kDir + "/nii/paddedTemplate.nii");
    EXPECT_EQ(config.getMaskPath("centiloid_voi"), kDir + "/nii/voi_ctx_2mm.nii");
    EXPECT_EQ(config.getMaskPath("nothing"), kDir + "/");

    config.setString("models.rigid", "/data/rigid.onnx");
    // An absolute path gets no special treatment, hence the double slash.
    EXPECT_EQ(config.getModelPath("rigid"), kDir + "//data/rigid.onnx");
    // A plain text under an ensemble key is not an ensemble.
    EXPECT_TRUE(config.getModelPaths("abeta_decoupler").empty());
}

TEST(Configuration, SectionKeepsDeeperDotsAndSortsKeys)
{
    Configuration config;
    const auto tracers = config.getSection("centiloid.tracers");
    // Five tracers with an intercept and a slope each.
    ASSERT_EQ(tracers.size(), 10u);
    EXPECT_EQ(tracers.begin()->first, "fbb.intercept");
    EXPECT_EQ(tracers.rbegin()->first, "pib.slope");
    // Only the requested prefix is cut off, so the remaining dots stay in the key.
    EXPECT_EQ(config.getSection("centiloid").count("tracers.pib.slope"), 1u);
}

TEST(Configuration, LoadDefaultsRestoresBuiltInsAndKeepsOtherKeys)
{
    Configuration config;
    config.setString("models.rigid", "elsewhere.onnx");
    config.setString("custom.key", "kept");
    // Overwrites the built-in keys without clearing the store first.
    EXPECT_TRUE(config.loadDefaults());
    EXPECT_EQ(config.getString("models.rigid", ""), "models/registration/rigid.onnx");
    EXPECT_EQ(config.getString("custom.key", ""), "kept");
}

TEST(Configuration, TempDirectoryIsCreatedOnlyForTheDefault)
{
    TestSupport::TemporaryDirectory dir;
    Configuration config;
    const std::string elsewhere = dir.file("not-created");
    config.setString("temp_dir", elsewhere);
    EXPECT_EQ(config.getTempDirPath(), elsewhere);
    EXPECT_FALSE(std::filesystem::exists(elsewhere));

    Configuration defaults;
    // This call creates the folder, so it has to come before the check below; "/./tmp" and "/tmp"
    // are the same place.
    EXPECT_EQ(defaults.getTempDirPath(), kDir + "/./tmp");
    EXPECT_TRUE(std::filesystem::is_directory(kDir + "/tmp"));
}

}  // namespace
