/*
 * Checks the JSON text made from a parcellation result and the way it reaches the disk. A helper
 * builds results from voxel counts alone, so no images are needed. The formatter is compared byte
 * by byte with a written-out text, and the writer must put exactly those bytes in the file. The
 * other tests make the writer fail through a missing region, a size limit and a missing folder,
 * and check the error text; where a summary was there before, it must stay as it was.
 */
#include "commands/VolumeSummary.h"

#include "support/FileSizeCap.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <itkImage.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using Pipeline::SpatialNormalization::BrainParcellation::formatVolumeSummary;
using Pipeline::SpatialNormalization::BrainParcellation::writeVolumeSummary;

// A result with the given voxel counts in channel order and 2 mm voxels.
BrainParcellator::Result resultOf(const std::vector<std::size_t>& counts, double voxelMl = 0.008)
{
    BrainParcellator::Result result;
    // The default follows from the voxel size: 2 x 2 x 2 mm is 8 cubic mm, or 0.008 mL.
    result.voxelVolumeMl = voxelMl;
    const auto names = BrainParcellator::channelNames();
    // The loop runs over the channel names, so counts must hold at least as many entries; the
    // tests pass 11.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The mask stays null because the summary needs just the region's name and volume.
        result.regions.push_back({names[i], nullptr, counts[i], double(counts[i]) * voxelMl});
    }
    return result;
}

std::string readAll(const std::string& path)
{
    // Binary mode keeps line endings as they are, so the comparison covers the exact bytes.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(VolumeSummary, BytesFromKnownVoxelCounts)
{
    // ventricles 1000 voxels = 8 mL; hippocampus 1.25 and 1.5 mL (with 1 mm
    // voxels below); an empty right middle temporal region.
    auto result = resultOf({1000, 0, 0, 1, 2, 3, 4, 5, 0, 200000, 215000});
    // These three volumes no longer agree with their voxel counts, which shows that the summary
    // prints the stored volume and does not work it out from the count.
    result.regions[1].volumeMl = 1.25;
    result.regions[2].volumeMl = 1.5;
    result.regions[3].volumeMl = 12.3456789;
    // Values have six decimals: 12.3456789 becomes 12.345679, and its sum with 0.016 is
    // 12.3616789, printed as 12.361679. Counts 3 and 4 give 0.024 and 0.032 for the fusiform pair,
    // 0.056 together. The whole brain, 200000 x 0.008 = 1600, is printed before the entorhinal
    // pair although its channel comes later.
    const std::string expected =
        "{\n"
        "  \"units\": \"mL\",\n"
        "  \"method\": \"inverse-warped FreeSurfer fsaverage Desikan-Killiany + aseg\",\n"
        "  \"Ventricles\": {\"volume_ml\": 8.000000, \"mask\": \"ventricles_mask.nii.gz\"},\n"
        "  \"Hippocampus\": {\"left_volume_ml\": 1.250000, \"right_volume_ml\": 1.500000, "
        "\"bilateral_volume_ml\": 2.750000, \"left_mask\": \"left_hippocampus_mask.nii.gz\", "
        "\"right_mask\": \"right_hippocampus_mask.nii.gz\"},\n"
        "  \"WholeBrain\": {\"volume_ml\": 1600.000000, \"mask\": \"whole_brain_mask.nii.gz\"},\n"
        "  \"Entorhinal\": {\"left_volume_ml\": 12.345679, \"right_volume_ml\": 0.016000, "
        "\"bilateral_volume_ml\": 12.361679, \"left_mask\": \"left_entorhinal_mask.nii.gz\", "
        "\"right_mask\": \"right_entorhinal_mask.nii.gz\"},\n"
        "  \"Fusiform\": {\"left_volume_ml\": 0.024000, \"right_volume_ml\": 0.032000, "
        "\"bilateral_volume_ml\": 0.056000, \"left_mask\": \"left_fusiform_mask.nii.gz\", "
        "\"right_mask\": \"right_fusiform_mask.nii.gz\"},\n"
        "  \"MidTemp\": {\"left_volume_ml\": 0.040000, \"right_volume_ml\": 0.000000, "
        "\"bilateral_volume_ml\": 0.040000, \"left_mask\": \"left_middle_temporal_mask.nii.gz\", "
        "\"right_mask\": \"right_middle_temporal_mask.nii.gz\"},\n"
        "  \"ICV\": {\"volume_ml\": 1720.000000, \"mask\": \"intracranial_mask.nii.gz\", "
        "\"definition\": \"atlas-warped intracranial mask proxy; not FreeSurfer eTIV\"}\n"
        "}\n";
    EXPECT_EQ(formatVolumeSummary(result), expected);

    TestSupport::TemporaryDirectory dir;
    const std::string path = dir.file("volumes.json");
    writeVolumeSummary(result, path);
    EXPECT_EQ(readAll(path), expected);
}

TEST(VolumeSummary, MissingRegionWritesNothing)
{
    auto result = resultOf(std::vector<std::size_t>(11, 1));
    // Index 9 is the whole brain. The region behind it moves up into its place, so a lookup by
    // position would take the wrong volume; the expected error shows that regions are found by
    // name.
    result.regions.erase(result.regions.begin() + 9);
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir.write("volumes.json", "earlier\n");
    try {
        writeVolumeSummary(result, path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Missing parcellation result: whole_brain");
    }
    // The missing region must be noticed before the earlier file is touched.
    EXPECT_EQ(readAll(path), "earlier\n");
}

// A full disk or an unwritable directory fails the write, and an earlier
// summary keeps its content.
TEST(VolumeSummary, FailedWritesAreReportedAndKeepTheEarlierFile)
{
    const auto result = resultOf(std::vector<std::size_t>(11, 7));
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir.write("volumes.json", "earlier\n");
    try {
        // The summary is far longer than 64 bytes, so writing fails part of the way. The cap is
        // declared inside the try block and is destroyed before the handler runs.
        TestSupport::FileSizeCap cap(64);
        writeVolumeSummary(result, path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write volume summary: " + path + " (File too large)");
    }
    EXPECT_EQ(readAll(path), "earlier\n");
    // Counts the entries of the directory; the one expected is volumes.json itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

    // The writer does not create the missing parent folder. The failure comes when the file is
    // created, so the wording differs from that of a failed write.
    const std::string missing = dir.file("absent/volumes.json");
    try {
        writeVolumeSummary(result, missing);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unable to create volume summary: " + missing + " (No such file or directory)");
    }
}

}  // namespace
