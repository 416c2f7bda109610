#pragma once

#include "common/ImageTypes.h"
#include "core/MetricResult.h"
#include "metrics/shared/LinearTracerScale.h"

#include <itkSmartPointer.h>

#include <map>
#include <string>
#include <vector>

// Maps the SUVr of a cortical target over a whole-cerebellum reference onto
// the Centiloid scale of each tracer given in the input.
class CentiloidCalculator {
public:
    using TracerParams = Pipeline::Metrics::Shared::LinearTracerParams;

    struct Input {
        Common::FloatImagePointer image;
        std::string voiMaskPath;
        std::string refMaskPath;
        std::map<std::string, TracerParams> tracerParams;  // by display name
    };

    static std::vector<std::string> supportedTracers();

    Pipeline::Metrics::MetricResult calculate(const Input& input) const;
};
