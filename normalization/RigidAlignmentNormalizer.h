#pragma once

#include "common/ImageTypes.h"
#include "normalization/DebugImagePath.h"

#include <itkSmartPointer.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class IConfiguration;
class RigidRegistrationEngine;

namespace Common::debug {
class DebugReporter;
}

// Reorients a PET image rigidly by rewriting its header (origin and
// direction) from the rigid model's answer; voxels, spacing and size stay.
// The image passed in is modified in place and returned.
class RigidAlignmentNormalizer {
public:
    using ImagePointer = Common::FloatImagePointer;
    using ImageConstPointer = Common::FloatImageConstPointer;

    // One model run: the 64^3 image the model saw and its answers.
    struct AlignmentEstimate {
        ImagePointer preprocessedImage;
        std::unordered_map<std::string, std::vector<float>> outputs;
    };

    RigidAlignmentNormalizer(std::shared_ptr<IConfiguration> config,
                             std::shared_ptr<Common::debug::DebugReporter> reporter);
    explicit RigidAlignmentNormalizer(std::shared_ptr<IConfiguration> config);
    ~RigidAlignmentNormalizer();

    RigidAlignmentNormalizer(const RigidAlignmentNormalizer&) = delete;
    RigidAlignmentNormalizer& operator=(const RigidAlignmentNormalizer&) = delete;

    void setDebugMode(bool debug, const std::string& prefix);
    // Files that debug images must never replace (the run's input and output).
    void setProtectedPaths(std::vector<std::string> paths);

    // The padded template this normalizer loaded (read-only).
    ImagePointer paddedTemplateImage() const { return paddedTemplate; }

    // Rewrites the image's origin and direction in place (voxels untouched)
    // and returns the same image.
    ImagePointer align(ImagePointer image);
    // Repeats the alignment on copies resampled onto the padded template until
    // the origin moves less than `threshold` mm or `maxIterations` passes ran;
    // like align, rewrites the given image's header in place.
    ImagePointer alignIterative(ImagePointer image, int maxIterations, float threshold);

private:
    AlignmentEstimate estimate(ImageConstPointer image, bool resampleFirst, const std::string& stagePrefix);
    // Both change the image's header in place.
    void apply(ImagePointer image, const AlignmentEstimate& estimate, const std::string& stagePrefix);
    ImagePointer performAlignment(ImagePointer image, bool resampleFirst, const std::string& stagePrefix);
    void saveDebugImage(ImageConstPointer image, DebugImagePath::Image kind, std::size_t number = 0);

    std::shared_ptr<IConfiguration> config;
    std::unique_ptr<RigidRegistrationEngine> engine;
    ImagePointer paddedTemplate;
    bool debug = false;
    std::string debugPrefix;
    std::shared_ptr<Common::debug::DebugReporter> debugReporter;
    std::vector<std::string> protectedPaths;
};
