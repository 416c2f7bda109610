#pragma once

#include "common/ImageTypes.h"
#include "core/MetricResult.h"

#include <itkSmartPointer.h>

#include <map>
#include <string>

// Maps one SUVr onto each tau tracer's CenTauR scale: the tracer's baseline
// SUVr gives 0 and its maximum SUVr gives 100.
class CenTauRCalculator {
public:
    struct TracerParams {
        float baseline = 0.0f;
        float max = 0.0f;
    };

    struct Input {
        Common::FloatImagePointer image;
        std::string voiMaskPath;
        std::string refMaskPath;
        std::map<std::string, TracerParams> tracerParams;  // by display name
    };

    Pipeline::Metrics::MetricResult calculate(const Input& input) const;

    // The CenTauR value of an SUVr for one tracer, rounded to float.
    static float scale(double suvr, const TracerParams& params);
};
