#pragma once

#include "common/ImageTypes.h"
#include "core/MetricResult.h"

#include <itkSmartPointer.h>

#include <memory>
#include <string>

class IConfiguration;

// The fill-states fraction of a PET image in template space: inside the
// tracer's region of interest, each voxel scaled by the image's mean in the
// tracer's reference region becomes a z-score against the tracer's mean and
// standard-deviation templates; voxels beyond 1.65 in the tracer's direction
// (below for fdg, above for fbp and ftp) are marked. The result is the
// marked share of the voxels examined (a region with no voxel to examine on
// the image's grid is refused); the map of marked voxels stays with the
// calculator until the next calculation.
class FillStatesCalculator {
public:
    struct TracerResources {
        std::string meanPath;
        std::string stdPath;
        std::string roiPath;
        std::string referenceRegion;  // mask name
    };

    explicit FillStatesCalculator(std::shared_ptr<IConfiguration> configuration);

    static std::string toLowerCopy(const std::string& text);

    void setTracer(const std::string& name);
    TracerResources getTracerResources() const;

    Pipeline::Metrics::MetricResult calculate(Common::FloatImageConstPointer image);

    // The map of the last calculation that succeeded (1 at marked voxels, 0
    // elsewhere, on the image's grid), or null.
    Common::FloatImagePointer getLastMaskImage() const;

private:
    std::shared_ptr<IConfiguration> configuration;
    std::string tracer;
    Common::FloatImagePointer lastMaskImage;
};
