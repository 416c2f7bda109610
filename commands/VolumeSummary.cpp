/*
 * Builds a small JSON text from the region volumes of a parcellation and writes it to disk.
 * formatVolumeSummary looks up the regions it needs by name, then joins the pieces by hand through
 * small helpers for single and left/right entries. writeVolumeSummary has the whole text ready
 * before it touches the file, and rewords file errors for the user. The region names used in the
 * look-ups must match those in the result exactly, since one missing name fails the whole summary.
 */
#include "commands/VolumeSummary.h"

#include "common/PathUtils.h"
#include "core/AtomicFile.h"
#include "core/FileReplaceError.h"

#include <iomanip>
#include <ios>
#include <sstream>
#include <stdexcept>

namespace Pipeline::SpatialNormalization::BrainParcellation {

namespace {

// Adds the quotes and escapes nothing, so the text must hold no quote, backslash or control
// character. The names that reach it here are fixed literals or names that findRegion matched
// against one.
std::string quoted(const std::string& text)
{
    return '"' + text + '"';
}

// The classic locale keeps the decimal point and leaves out digit grouping whatever the global
// locale is, as JSON needs: 1234.5 becomes 1234.500000.
std::string number(double value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(6) << value;
    return text.str();
}

// Leaves the object open: the caller adds the closing brace, which lets the ICV entry append its
// "definition" key first. pair, by contrast, closes its own.
std::string single(const BrainParcellator::Region& region, const std::string& maskName)
{
    return "{\"volume_ml\": " + number(region.volumeMl) + ", \"mask\": " + quoted(maskName);
}

// The bilateral volume is summed before rounding, so its last digit can differ from the sum of the
// printed sides: 1.0000004 on each side prints as 1.000000 twice, but as 2.000001 together.
std::string pair(const BrainParcellator::Region& left, const BrainParcellator::Region& right)
{
    return "{\"left_volume_ml\": " + number(left.volumeMl) + ", \"right_volume_ml\": " + number(right.volumeMl) +
           ", \"bilateral_volume_ml\": " + number(left.volumeMl + right.volumeMl) +
           ", \"left_mask\": " + quoted(left.name + "_mask.nii.gz") +
           ", \"right_mask\": " + quoted(right.name + "_mask.nii.gz") + "}";
}

}  // namespace

// Returns a reference into the result, so the result must outlive it; a temporary passed here
// would leave it dangling.
const BrainParcellator::Region& findRegion(const BrainParcellator::Result& result, const std::string& name)
{
    for (const auto& region : result.regions) {
        if (region.name == name) {
            return region;
        }
    }
    throw std::runtime_error("Missing parcellation result: " + name);
}

std::string formatVolumeSummary(const BrainParcellator::Result& result)
{
    // Every look-up comes before any text, so a missing region writes nothing.
    const auto& ventricles = findRegion(result, "ventricles");
    const auto& leftHippocampus = findRegion(result, "left_hippocampus");
    const auto& rightHippocampus = findRegion(result, "right_hippocampus");
    const auto& wholeBrain = findRegion(result, "whole_brain");
    const auto& leftEntorhinal = findRegion(result, "left_entorhinal");
    const auto& rightEntorhinal = findRegion(result, "right_entorhinal");
    const auto& leftFusiform = findRegion(result, "left_fusiform");
    const auto& rightFusiform = findRegion(result, "right_fusiform");
    const auto& leftMiddleTemporal = findRegion(result, "left_middle_temporal");
    const auto& rightMiddleTemporal = findRegion(result, "right_middle_temporal");
    const auto& intracranial = findRegion(result, "intracranial");

    std::string text = "{\n";
    text += "  \"units\": \"mL\",\n";
    text += "  \"method\": \"inverse-warped FreeSurfer fsaverage Desikan-Killiany + aseg\",\n";
    text += "  \"Ventricles\": " + single(ventricles, "ventricles_mask.nii.gz") + "},\n";
    text += "  \"Hippocampus\": " + pair(leftHippocampus, rightHippocampus) + ",\n";
    text += "  \"WholeBrain\": " + single(wholeBrain, "whole_brain_mask.nii.gz") + "},\n";
    text += "  \"Entorhinal\": " + pair(leftEntorhinal, rightEntorhinal) + ",\n";
    text += "  \"Fusiform\": " + pair(leftFusiform, rightFusiform) + ",\n";
    text += "  \"MidTemp\": " + pair(leftMiddleTemporal, rightMiddleTemporal) + ",\n";
    text += "  \"ICV\": " + single(intracranial, "intracranial_mask.nii.gz") +
            ", \"definition\": \"atlas-warped intracranial mask proxy; not FreeSurfer eTIV\"}\n";
    text += "}\n";
    return text;
}

void writeVolumeSummary(const BrainParcellator::Result& result, const std::filesystem::path& path)
{
    // Formatted outside the try and before the file is replaced, so a missing region leaves an
    // earlier summary as it was and keeps its own message.
    const std::string text = formatVolumeSummary(result);
    try {
        Pipeline::replaceFileContents(path, text);
    } catch (const Pipeline::FileReplaceError& error) {
        // madeFile() tells a failed write from a file that could not be made at all. Exceptions of
        // other types leave unchanged.
        throw std::runtime_error(
            std::string(error.madeFile() ? "Unable to write volume summary: " : "Unable to create volume summary: ") +
            Common::path::toUtf8(path) + error.reasonInParentheses());
    }
}

}  // namespace Pipeline::SpatialNormalization::BrainParcellation
