#pragma once

#include "common/ImageTypes.h"

#include <itkSmartPointer.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class IConfiguration;

// Eleven regional masks of a native PET image on its own voxel grid (nine
// anatomical regions, the whole brain and an intracranial volume), with their
// voxel counts and volumes: masks built from a template-space label atlas are
// warped onto a rigidly aligned copy by the inverse VoxelMorph model in one
// run, carried onto the native voxels by nearest neighbour and thresholded.
class BrainParcellator {
public:
    struct Region {
        std::string name;
        Common::BinaryImagePointer mask;  // 0/1 with the input's geometry
        std::size_t voxelCount = 0;
        double volumeMl = 0.0;
    };

    struct Result {
        std::vector<Region> regions;  // always eleven, in channel order
        double voxelVolumeMl = 0.0;
    };

    explicit BrainParcellator(std::shared_ptr<IConfiguration> configuration);

    void setDebugMode(bool enabled, const std::string& debugBasePath);
    // Files the debug images must never replace (the input, outputs and masks).
    void setProtectedPaths(std::vector<std::string> paths);

    // The threshold must lie strictly between 0 and 1. No input is changed.
    Result parcellate(Common::FloatImageConstPointer image, Common::FloatImageConstPointer atlas,
                      Common::FloatImagePointer intracranialTemplate, float threshold) const;

    // The eleven channel names, in order.
    static std::vector<std::string> channelNames();
    // The template-space images of the eleven channels, in order: a 0/1 mask
    // per region of the atlas (labels rounded to the nearest integer), then the
    // intracranial template itself.
    static std::vector<Common::FloatImagePointer> templateChannels(Common::FloatImageConstPointer atlas,
                                                                   Common::FloatImagePointer intracranialTemplate);
    // The steps after the inverse warp: each warped channel carried onto the
    // aligned image's voxels and thresholded (>=), on the input's geometry.
    static Result regionsFromWarped(const Common::FloatImage* image, const Common::FloatImage* rigid,
                                    const std::vector<Common::FloatImagePointer>& warped, float threshold);

private:
    std::shared_ptr<IConfiguration> configuration;
    bool debug = false;
    std::string debugBasePath;
    std::vector<std::string> protectedPaths;
};
