#pragma once

#include "normalization/ISpatialNormalizer.h"

#include <itkSmartPointer.h>

#include <memory>
#include <string>
#include <vector>

namespace Common::debug {
class DebugReporter;
}

class IConfiguration;
class RigidAlignmentNormalizer;
class VoxelMorphNormalizer;

// Rigid alignment (header rewrite) followed by the VoxelMorph warp. Each part
// is built on first use, so a request loads only the models it needs.
class RigidVoxelMorphNormalizer : public ISpatialNormalizer {
public:
    using ImagePointer = Common::FloatImagePointer;

    struct NormalizationResult {
        ImagePointer rigid;       // the input object itself, header rewritten
        ImagePointer normalized;  // in cropped template space
    };

    RigidVoxelMorphNormalizer(std::shared_ptr<IConfiguration> config,
                              std::shared_ptr<Common::debug::DebugReporter> reporter);
    explicit RigidVoxelMorphNormalizer(std::shared_ptr<IConfiguration> config);
    ~RigidVoxelMorphNormalizer() override;

    // Creates a "rigid" reporter when debug is switched on without one.
    void setDebugMode(bool debug, const std::string& prefix);
    // Files that debug images must never replace; passed on to both parts.
    void setProtectedPaths(std::vector<std::string> paths);

    ImagePointer normalize(ImagePointer image) override;
    ImagePointer normalizeIterative(ImagePointer image, int maxIterations, float threshold);
    ImagePointer normalizeRigidOnly(ImagePointer image);
    ImagePointer normalizeIterativeRigidOnly(ImagePointer image, int maxIterations, float threshold);
    NormalizationResult normalizeWithIntermediateResults(ImagePointer image);
    NormalizationResult normalizeIterativeWithIntermediateResults(ImagePointer image, int maxIterations,
                                                                  float threshold);
    // VoxelMorph on the image as it is, without a rigid step.
    ImagePointer normalizeManualFOV(ImagePointer image);

    std::string getName() const override;
    bool isSupported(const std::string& name) const override;

    // Whether a part has been built yet.
    bool hasRigidPart() const { return rigidPart != nullptr; }
    bool hasVoxelMorphPart() const { return voxelMorphPart != nullptr; }

private:
    RigidAlignmentNormalizer& rigidNormalizer();
    VoxelMorphNormalizer& voxelMorphNormalizer();
    // Refuses a configured crop that does not fit the padded template as soon
    // as the rigid part has read the template, before the rigid model runs.
    void requireCropWithinTemplate();

    std::shared_ptr<IConfiguration> config;
    std::unique_ptr<RigidAlignmentNormalizer> rigidPart;
    std::unique_ptr<VoxelMorphNormalizer> voxelMorphPart;
    bool debug = false;
    std::string debugPrefix;
    std::vector<std::string> protectedPaths;
    std::shared_ptr<Common::debug::DebugReporter> debugReporter;
};
