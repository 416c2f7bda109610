#pragma once

#include "common/ImageTypes.h"
#include "core/MetricResult.h"

#include <itkSmartPointer.h>

#include <string>

// The Aβ index of an AV45 PET image in template space: the least-squares
// projection onto the PC1 template of the image less the mean and PC2
// templates, Σ(x − mean − pc2)·pc1 / Σ pc1², on the image as normalized (no
// reference scaling, no clamping).
class AbetaIndexCalculator {
public:
    struct Input {
        Common::FloatImageConstPointer image;
        std::string meanTemplatePath;
        std::string pc1TemplatePath;
        std::string pc2TemplatePath;
        std::string tracer = "AV45";
    };

    Pipeline::Metrics::MetricResult calculate(const Input& input) const;
};
