#pragma once

#include "common/ImageTypes.h"
#include "core/MetricResult.h"

#include <itkSmartPointer.h>

#include <string>

// The one SUVr computation: mean uptake in a target (VOI) mask over the mean
// in a reference mask, both read from NIfTI files; a voxel belongs to a region
// when its mask value is exactly 1.
class SUVrCalculator {
public:
    struct Input {
        Common::FloatImagePointer image;
        std::string voiMaskPath;
        std::string refMaskPath;
    };

    Pipeline::Metrics::MetricResult calculate(const Input& input) const;

    // The image is resampled onto the target mask's grid, which the reference
    // mask must share. Fails, naming the mask, when a region is empty, the
    // reference mean is zero or a mean is not finite.
    static double calculateSUVr(Common::FloatImageConstPointer image, const std::string& voiMaskPath,
                                const std::string& refMaskPath);
};
