/*
 * Measures brain regions in a native image by warping template masks onto it. The atlas labels are
 * turned into one mask per region, the intracranial template is added as the last channel, and all
 * go through a single inverse warp onto an aligned copy of the input. Each warped channel is then
 * thresholded on the native voxels, counted and given a volume. Channels are known by position
 * alone, so channelNames and templateChannels must list them in the same order: the regional rows,
 * whole brain, intracranial.
 */
#include "preprocessing/BrainParcellator.h"

#include "preprocessing/TemplateMaskWarp.h"
#include "preprocessing/WarpedMaskTransfer.h"

#include <itkImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace {

using Common::FloatImage;
using Common::FloatImageConstPointer;
using Common::FloatImagePointer;

// One output region: a voxel belongs to it when its label is any of those listed.
struct TemplateRegionDefinition {
    const char* name;
    std::vector<int> labels;
};

// The row order sets the channel order. The table is static because the predicates made in
// templateChannels keep references to its label lists.
const std::vector<TemplateRegionDefinition>& regionalDefinitions()
{
    static const std::vector<TemplateRegionDefinition> definitions = {
        {"ventricles", {4, 5, 43, 44}}, {"left_hippocampus", {17}},       {"right_hippocampus", {53}},
        {"left_entorhinal", {1006}},    {"right_entorhinal", {2006}},     {"left_fusiform", {1007}},
        {"right_fusiform", {2007}},     {"left_middle_temporal", {1015}}, {"right_middle_temporal", {2015}},
    };
    return definitions;
}

// Accepts three label ranges, ends included, and a list of single labels. For example 1006 and 17
// are accepted, while the ventricle labels 4, 5, 43 and 44 are not, so the ventricles stay out of
// the whole-brain mask.
bool isWholeBrainLabel(int label)
{
    if ((label >= 251 && label <= 255) || (label >= 1000 && label <= 1035) || (label >= 2000 && label <= 2035)) {
        return true;
    }
    static const int brainLabels[25] = {2,  7,  8,  10, 11, 12, 13, 16, 17, 18, 26, 28, 41,
                                        46, 47, 49, 50, 51, 52, 53, 54, 58, 60, 77, 85};
    return std::find(std::begin(brainLabels), std::end(brainLabels), label) != std::end(brainLabels);
}

// Labels below this bound are looked up in a table made once per call.
constexpr int kTableLabels = 4096;

// One 0/1 float image per predicate, on the atlas's grid: 1.0 where the
// predicate accepts the voxel's label, rounded to the nearest integer (halves
// away from zero), else 0.0. One pass over the atlas serves every predicate.
std::vector<FloatImagePointer> makeTemplateMasks(FloatImageConstPointer atlas,
                                                 const std::vector<std::function<bool(int)>>& predicates)
{
    // Packs the answers for one label into a word, with bit c for predicate c, so there is room
    // for 32 predicates. In the order of templateChannels, label 17 sets bit 1 (left hippocampus)
    // and bit 9 (whole brain), which gives 514.
    const auto accepted = [&predicates](int label) {
        std::uint32_t bits = 0;
        for (std::size_t c = 0; c < predicates.size(); ++c) {
            bits |= predicates[c](label) ? (1u << c) : 0u;
        }
        return bits;
    };
    // Asking the predicates once per label instead of once per voxel keeps the list searches out
    // of the voxel loop.
    std::vector<std::uint32_t> table(kTableLabels);
    for (int label = 0; label < kTableLabels; ++label) {
        table[static_cast<std::size_t>(label)] = accepted(label);
    }

    const float* labels = atlas->GetBufferPointer();
    const auto voxels = atlas->GetLargestPossibleRegion().GetNumberOfPixels();
    std::vector<std::uint32_t> bits(voxels);
    for (std::size_t i = 0; i < voxels; ++i) {
        const int label = static_cast<int>(std::lroundf(labels[i]));
        // Negative labels and those from 4096 up have no table entry, so the predicates are asked
        // directly and the result is the same.
        bits[i] = label >= 0 && label < kTableLabels ? table[static_cast<std::size_t>(label)] : accepted(label);
    }
    std::vector<FloatImagePointer> masks;
    for (std::size_t c = 0; c < predicates.size(); ++c) {
        auto mask = FloatImage::New();
        mask->CopyInformation(atlas);
        mask->SetRegions(atlas->GetLargestPossibleRegion());
        mask->Allocate();
        float* out = mask->GetBufferPointer();
        for (std::size_t i = 0; i < voxels; ++i) {
            // Bit c of the voxel's word becomes the value in mask c. A voxel can be 1.0 in several
            // masks, as the regions may overlap.
            out[i] = (bits[i] >> c) & 1u ? 1.0f : 0.0f;
        }
        masks.push_back(mask);
    }
    return masks;
}

const char* const kWholeBrain = "whole_brain";
const char* const kIntracranial = "intracranial";

}  // namespace

BrainParcellator::BrainParcellator(std::shared_ptr<IConfiguration> config) : configuration(std::move(config))
{
    if (!configuration) {
        throw std::invalid_argument("BrainParcellator requires configuration");
    }
}

void BrainParcellator::setDebugMode(bool enabled, const std::string& basePath)
{
    debug = enabled;
    debugBasePath = basePath;
}

void BrainParcellator::setProtectedPaths(std::vector<std::string> paths)
{
    protectedPaths = std::move(paths);
}

// Gives eleven names: nine regional rows and the two fixed ones. A new channel must be added here
// and in templateChannels at the same position.
std::vector<std::string> BrainParcellator::channelNames()
{
    std::vector<std::string> names;
    for (const auto& row : regionalDefinitions()) {
        names.emplace_back(row.name);
    }
    names.emplace_back(kWholeBrain);
    names.emplace_back(kIntracranial);
    return names;
}

std::vector<FloatImagePointer> BrainParcellator::templateChannels(FloatImageConstPointer atlas,
                                                                  FloatImagePointer intracranialTemplate)
{
    std::vector<std::function<bool(int)>> predicates;
    for (const auto& row : regionalDefinitions()) {
        // Refers to the static table and not to a local copy, so the reference held by the lambda
        // stays valid after this loop.
        const std::vector<int>& labels = row.labels;
        predicates.emplace_back(
            [&labels](int label) { return std::find(labels.begin(), labels.end(), label) != labels.end(); });
    }
    predicates.emplace_back(isWholeBrainLabel);
    std::vector<FloatImagePointer> images = makeTemplateMasks(atlas, predicates);
    // The intracranial image is not derived from the atlas; it is appended as given, sharing the
    // caller's image.
    images.push_back(intracranialTemplate);
    return images;
}

BrainParcellator::Result BrainParcellator::parcellate(FloatImageConstPointer image, FloatImageConstPointer atlas,
                                                      FloatImagePointer intracranialTemplate, float threshold) const
{
    if (!image || !atlas || !intracranialTemplate) {
        throw std::invalid_argument("Brain parcellation requires input, aparc+aseg, and intracranial images");
    }
    // The negated form also refuses a NaN threshold.
    if (!(threshold > 0.0f && threshold < 1.0f)) {
        throw std::invalid_argument("Brain parcellation threshold must be between 0 and 1");
    }

    const Pipeline::Preprocessing::TemplateMaskWarp warp{configuration, debug, debugBasePath, protectedPaths};
    const FloatImagePointer rigid = warp.alignCopy(image);
    // Declared outside the block so that it outlives the template masks. Those are released at the
    // closing brace, before the native masks are allocated.
    std::vector<FloatImagePointer> warped;
    {
        const auto channels = templateChannels(atlas, intracranialTemplate);
        warped = warp.warpOnto(rigid, channels);
    }
    return regionsFromWarped(image, rigid, warped, threshold);
}

BrainParcellator::Result BrainParcellator::regionsFromWarped(const FloatImage* image, const FloatImage* rigid,
                                                             const std::vector<FloatImagePointer>& warped,
                                                             float threshold)
{
    const std::vector<std::string> names = channelNames();
    // Names and images are paired by index below, so a missing channel would leave an index past
    // the end of the list.
    if (warped.size() != names.size()) {
        throw std::invalid_argument("Brain parcellation needs one warped image per channel");
    }
    if (image->GetLargestPossibleRegion() != rigid->GetLargestPossibleRegion()) {
        throw std::invalid_argument("The aligned image must keep the input's voxel grid");
    }

    Result result;
    const auto spacing = image->GetSpacing();
    // With spacing in millimetres, dividing by 1000 turns cubic millimetres into millilitres: 2 x
    // 2 x 2 mm is 0.008 ml, so 1000 voxels make 8 ml.
    result.voxelVolumeMl = spacing[0] * spacing[1] * spacing[2] / 1000.0;
    result.regions.reserve(names.size());

    // The channels share the padded grid: one source map serves them all.
    std::vector<std::int64_t> map;
    // The image whose grid the current map was made for; null until the first channel. The pointer
    // stays valid because the warped list holds the image.
    const FloatImage* mapped = nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The map holds offsets into a warped buffer, so it can be reused only while the grid
        // stays the same. A channel on another grid gets a new map.
        if (!mapped || !Pipeline::Preprocessing::sameGrid(mapped, warped[i])) {
            map = Pipeline::Preprocessing::nearestSourceOffsets(rigid, warped[i]);
            mapped = warped[i];
        }
        Region region;
        region.name = names[i];
        // Each mask voxel sits on the native voxel it was computed for.
        region.mask =
            Pipeline::Preprocessing::thresholdTransferred(map, warped[i], threshold, image, region.voxelCount);
        // The masks are not cleaned after the threshold, so the count from the transfer is final.
        // A region with no voxels stays in the list with volume 0.
        region.volumeMl = static_cast<double>(region.voxelCount) * result.voxelVolumeMl;
        result.regions.push_back(std::move(region));
    }
    return result;
}
