#pragma once

#include "common/ImageTypes.h"
#include "core/MetricResult.h"

#include <itkSmartPointer.h>

#include <memory>
#include <string>

class IConfiguration;

// The Aβ load of an amyloid PET image in template space: the image, scaled by
// its mean in the whole-cerebral reference region, is fitted voxel by voxel
// by least squares as ns·NS + k·K (no intercept) with the configured NS and K
// templates; both coefficients are clamped at 0 and k is the load.
class AbetaLoadCalculator {
public:
    struct TemplatePaths {
        std::string ns;
        std::string k;
    };

    // The sums of the fit over the voxels that take part.
    struct Sums {
        unsigned long long n = 0;
        double nn = 0.0;
        double kk = 0.0;
        double nk = 0.0;
        double nx = 0.0;
        double kx = 0.0;
    };

    struct Coefficients {
        double ns = 0.0;
        double k = 0.0;
    };

    explicit AbetaLoadCalculator(std::shared_ptr<IConfiguration> configuration);

    TemplatePaths getTemplatePaths() const;

    Pipeline::Metrics::MetricResult calculate(Common::FloatImageConstPointer image);

    // Solves the normal equations of the sums, falling back to one-template
    // fits when they are singular, and clamps each coefficient at 0.
    static Coefficients solve(const Sums& sums);

private:
    std::shared_ptr<IConfiguration> configuration;
};
