#pragma once

#include "common/ImageTypes.h"
#include "core/MetricResult.h"
#include "metrics/shared/LinearTracerScale.h"

#include <itkSmartPointer.h>

#include <map>
#include <string>
#include <vector>

// Maps the SUVr of the CenTauR region (and, on request, of four sub-regions
// sharing its reference) onto each tau tracer's CenTauRz scale.
class CenTauRzCalculator {
public:
    using TracerParams = Pipeline::Metrics::Shared::LinearTracerParams;
    using TracerMap = std::map<std::string, TracerParams>;  // by display name

    struct Input {
        struct DetailedRegion {
            std::string metricName;
            std::string voiMaskPath;
            TracerMap tracerParams;
        };

        Common::FloatImagePointer image;
        std::string voiMaskPath;
        std::string refMaskPath;
        TracerMap tracerParams;
        std::vector<DetailedRegion> detailedRegions;
    };

    Pipeline::Metrics::MetricResult calculateRegion(const std::string& name, Common::FloatImageConstPointer image,
                                                    const std::string& voiMaskPath, const std::string& refMaskPath,
                                                    const TracerMap& params) const;

    Pipeline::Metrics::MetricResult calculate(const Input& input) const;

    std::vector<Pipeline::Metrics::MetricResult> calculateDetailedRegions(const Input& input) const;
};
