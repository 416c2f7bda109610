/*
 * Splits a normalized image into amounts of two templates, NS and K, and reports the K amount as
 * the load. The image is first divided by its mean in the reference mask, and the templates are
 * brought onto its grid. One pass over the voxels then gathers sums of products, from which solve
 * gets both amounts by least squares without an intercept. Template and mask paths come from the
 * configuration given to the constructor.
 */
#include "metrics/abetaload/AbetaLoadCalculator.h"

#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "config/IConfiguration.h"
#include "metrics/shared/GridMatch.h"
#include "metrics/shared/ReferenceMean.h"

#include <itkImage.h>

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Serves both as the limit below which a template value counts as absent and as the smallest
// divisor solve accepts.
constexpr double kTiny = 1e-8;

double clampAtZero(double value)
{
    return value > 0.0 ? value : 0.0;  // NaN included
}

Common::FloatImageConstPointer loadTemplateOnto(const Common::FloatImage* image, const std::string& path)
{
    const Common::FloatImagePointer loaded = Common::nifti::loadImage(path);
    if (loaded.IsNull()) {
        throw std::runtime_error("Failed to load NS/K templates for AbetaLoad calculation.");
    }
    return Pipeline::Metrics::Shared::onGridOf(image, loaded);
}

}  // namespace

AbetaLoadCalculator::AbetaLoadCalculator(std::shared_ptr<IConfiguration> configurationService)
    : configuration(std::move(configurationService))
{}

AbetaLoadCalculator::TemplatePaths AbetaLoadCalculator::getTemplatePaths() const
{
    TemplatePaths paths;
    paths.ns = configuration->getTemplatePath("abeta_ns");
    paths.k = configuration->getTemplatePath("abeta_k");
    return paths;
}

// Solves the two normal equations by Cramer's rule. With nn 2, kk 2, nk 1, nx 4 and kx 5 the
// determinant is 3, so ns is (8 - 5) / 3 = 1 and k is (10 - 4) / 3 = 2.
AbetaLoadCalculator::Coefficients AbetaLoadCalculator::solve(const Sums& sums)
{
    Coefficients fit;
    const double determinant = sums.nn * sums.kk - sums.nk * sums.nk;
    if (std::abs(determinant) > kTiny) {
        fit.ns = (sums.kk * sums.nx - sums.nk * sums.kx) / determinant;
        fit.k = (sums.nn * sums.kx - sums.nk * sums.nx) / determinant;
    } else {
        // A determinant near 0 means the templates are nearly proportional on the voxels used, or
        // one is nearly absent, so the pair has no unique solution. Each is then fitted alone, and
        // a template without weight gets 0.
        fit.ns = sums.nn > kTiny ? sums.nx / sums.nn : 0.0;
        fit.k = sums.kk > kTiny ? sums.kx / sums.kk : 0.0;
    }
    // Each amount is clamped by itself and the other is not refitted: -0.2 and 0.9 become 0 and
    // 0.9.
    fit.ns = clampAtZero(fit.ns);
    fit.k = clampAtZero(fit.k);
    return fit;
}

Pipeline::Metrics::MetricResult AbetaLoadCalculator::calculate(Common::FloatImageConstPointer image)
{
    if (image.IsNull()) {
        throw std::invalid_argument("AbetaLoadCalculator requires a spatially normalized image.");
    }
    const TemplatePaths paths = getTemplatePaths();

    const double reference =
        Pipeline::Metrics::Shared::meanInReferenceMask(image, configuration->getMaskPath("whole_cerebral"),
                                                       "Failed to load reference mask for AbetaLoad normalization.");
    // One infinite voxel in the reference region would scale every voxel to 0
    // and report a load of 0 as a measurement.
    if (reference <= 0.0 || std::isinf(reference)) {
        throw std::runtime_error("Reference mean is non-positive for AbetaLoad normalization.");
    }

    const Common::FloatImageConstPointer ns = loadTemplateOnto(image, paths.ns);
    const Common::FloatImageConstPointer k = loadTemplateOnto(image, paths.k);

    std::vector<float> x;
    std::vector<float> nsValues;
    std::vector<float> kValues;
    Common::image::extractImageData(image, x);
    Common::image::extractImageData(ns, nsValues);
    Common::image::extractImageData(k, kValues);
    // A NaN reference passes the check above, but it turns every voxel into NaN here, so the run
    // ends with the error for no valid voxels.
    for (float& value : x) {
        value = static_cast<float>(static_cast<double>(value) / reference);
    }
    if (nsValues.size() != x.size() || kValues.size() != x.size()) {
        throw std::runtime_error("AbetaLoad inputs have mismatched dimensions after resampling.");
    }

    Sums sums;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double n = nsValues[i];
        const double kv = kValues[i];
        const double xv = x[i];
        // Voxels where both templates are nearly 0 would hardly change the sums, but counting them
        // would keep the error for an empty decomposition from being raised. Non-finite values are
        // skipped because one would spoil every sum it enters.
        if (!std::isfinite(n) || !std::isfinite(kv) || !std::isfinite(xv) ||
            (std::abs(n) < kTiny && std::abs(kv) < kTiny)) {
            continue;
        }
        ++sums.n;
        sums.nn += n * n;
        sums.kk += kv * kv;
        sums.nk += n * kv;
        sums.nx += n * xv;
        sums.kx += kv * xv;
    }
    if (sums.n == 0) {
        throw std::runtime_error("No valid voxels found for AbetaLoad decomposition.");
    }

    const Coefficients fit = solve(sums);
    Pipeline::Metrics::MetricResult result;
    result.name = "AbetaLoad";
    // Keeps the double, while the named values below are rounded to float for the table.
    result.value = fit.k;
    result.values["Abeta_load"] = static_cast<float>(fit.k);
    result.values["NS"] = static_cast<float>(fit.ns);
    return result;
}
