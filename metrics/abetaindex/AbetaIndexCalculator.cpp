/*
 * Computes a single index from a normalized image and three templates. The image and tracer are
 * checked before any template is loaded; the templates are then brought onto the image's grid and
 * all four images are flattened into arrays. One pass gathers two sums whose quotient is the
 * index.
 */
#include "metrics/abetaindex/AbetaIndexCalculator.h"

#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "metrics/shared/GridMatch.h"

#include <itkImage.h>

#include <cctype>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

const char* const kNoSupport = "AbetaIndex PC1 template has no usable support.";

std::string upperCopy(std::string text)
{
    for (char& c : text) {
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values other than EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

Pipeline::Metrics::MetricResult AbetaIndexCalculator::calculate(const Input& input) const
{
    if (input.image.IsNull()) {
        throw std::invalid_argument("AbetaIndexCalculator requires a spatially normalized image.");
    }
    // Case does not matter, so "av45" passes; an empty tracer is refused.
    if (upperCopy(input.tracer) != "AV45") {
        throw std::invalid_argument("AbetaIndex currently supports only the AV45 tracer.");
    }
    Common::FloatImageConstPointer templates[3];
    const std::string* paths[3] = {&input.meanTemplatePath, &input.pc1TemplatePath, &input.pc2TemplatePath};
    for (int i = 0; i < 3; ++i) {
        templates[i] = Common::nifti::loadImage(*paths[i]);
    }
    if (templates[0].IsNull() || templates[1].IsNull() || templates[2].IsNull()) {
        throw std::runtime_error("Failed to load AbetaIndex templates.");
    }
    // Index i must mean the same place in all four arrays; the size check below would not notice a
    // template of equal size on another grid.
    for (auto& image : templates) {
        image = Pipeline::Metrics::Shared::onGridOf(input.image, image);
    }

    std::vector<float> x;
    std::vector<float> mean;
    std::vector<float> pc1;
    std::vector<float> pc2;
    Common::image::extractImageData(input.image, x);
    Common::image::extractImageData(templates[0], mean);
    Common::image::extractImageData(templates[1], pc1);
    Common::image::extractImageData(templates[2], pc2);
    if (mean.size() != x.size() || pc1.size() != x.size() || pc2.size() != x.size()) {
        throw std::runtime_error("AbetaIndex inputs have mismatched dimensions after resampling.");
    }
    if (x.empty()) {
        throw std::runtime_error(kNoSupport);
    }

    double s = 0.0;
    double q = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double xv = x[i];
        const double m = mean[i];
        const double p1 = pc1[i];
        const double p2 = pc2[i];
        // A voxel with a non-finite value in any image is left out of both sums, as a single NaN
        // would make the whole index NaN.
        if (!std::isfinite(xv) || !std::isfinite(m) || !std::isfinite(p1) || !std::isfinite(p2)) {
            continue;
        }
        // With x 1.5, mean 1.0, pc2 0.1 and pc1 0.5, a voxel adds 0.2 to s and 0.25 to q; alone it
        // would give an index of 0.8.
        s += (xv - m - p2) * p1;
        q += p1 * p1;
    }
    // As a sum of squares, q is 0 when no voxel was usable or PC1 is 0 on those that were;
    // dividing would then be meaningless.
    if (q <= 0.0) {
        throw std::runtime_error(kNoSupport);
    }

    const double index = s / q;
    Pipeline::Metrics::MetricResult result;
    result.name = "AbetaIndex";
    result.value = index;
    result.values["AV45"] = static_cast<float>(index);
    return result;
}
