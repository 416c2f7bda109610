/*
 * Computes which share of a tracer's region of interest deviates from the template mean. setTracer
 * must come before calculate, which looks up the tracer's files, brings them onto the image's
 * grid, scales the image by its reference mean and tests a z-score per voxel. The fraction goes
 * back to the caller, while the map of marked voxels is kept in the object for getLastMaskImage.
 * Because of that stored state, one calculator serves one calculation at a time.
 */
#include "metrics/fillstates/FillStatesCalculator.h"

#include "common/NiftiIO.h"
#include "common/PathUtils.h"
#include "config/IConfiguration.h"
#include "metrics/shared/GridMatch.h"
#include "metrics/shared/ReferenceMean.h"

#include <itkImage.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

// Compared strictly, so a z-score of exactly 1.65 is not marked.
constexpr double kThreshold = 1.65;

Common::FloatImageConstPointer loadOnto(const Common::FloatImage* image, const std::string& path)
{
    return Pipeline::Metrics::Shared::onGridOf(image, Common::nifti::loadImage(path));
}

// A zero-filled map on the image's grid.
Common::FloatImagePointer emptyMapLike(const Common::FloatImage* image)
{
    auto map = Common::FloatImage::New();
    // Region, spacing, origin and direction are all copied so that the map covers the same
    // physical space as the image.
    map->SetRegions(image->GetLargestPossibleRegion());
    map->SetSpacing(image->GetSpacing());
    map->SetOrigin(image->GetOrigin());
    map->SetDirection(image->GetDirection());
    // The argument asks for zeroed pixels. The calculation writes only the marked voxels and
    // relies on the rest being 0 already.
    map->Allocate(true);
    return map;
}

}  // namespace

FillStatesCalculator::FillStatesCalculator(std::shared_ptr<IConfiguration> configurationService)
    : configuration(std::move(configurationService))
{}

std::string FillStatesCalculator::toLowerCopy(const std::string& text)
{
    return Common::path::toLower(text);
}

void FillStatesCalculator::setTracer(const std::string& name)
{
    // Stored in lower case, so calculate can compare with "fdg" directly and derive the result key
    // from it.
    tracer = toLowerCopy(name);
}

// Configuration is checked before the tracer name: an unknown tracer without entries fails as
// missing configuration, and reaches the "Unsupported tracer" error only if its mean, std and roi
// are all set.
FillStatesCalculator::TracerResources FillStatesCalculator::getTracerResources() const
{
    const std::string t = toLowerCopy(tracer);
    const std::string prefix = "fillstates.tracers." + t;
    const std::string mean = configuration->getString(prefix + ".mean", "");
    const std::string sd = configuration->getString(prefix + ".std", "");
    const std::string roi = configuration->getString(prefix + ".roi", "");
    if (mean.empty() || sd.empty() || roi.empty()) {
        throw std::runtime_error("Missing fillstates configuration for tracer '" + t +
                                 "'. Please set fillstates.tracers." + t + ".mean/std/roi in config.");
    }
    // Relative template paths are resolved against the executable's directory, not the working
    // directory. An absolute path in the configuration replaces the directory when joined.
    const std::filesystem::path directory = Common::path::fromUtf8(Common::path::executableDirectory());
    TracerResources resources;
    resources.meanPath = Common::path::toUtf8(directory / Common::path::fromUtf8(mean));
    resources.stdPath = Common::path::toUtf8(directory / Common::path::fromUtf8(sd));
    resources.roiPath = Common::path::toUtf8(directory / Common::path::fromUtf8(roi));
    // The reference region is fixed by the tracer here; the configuration only supplies the mask
    // path behind that name.
    if (t == "fbp" || t == "fdg") {
        resources.referenceRegion = "whole_cerebral";
    } else if (t == "ftp") {
        resources.referenceRegion = "centaur_ref";
    } else {
        throw std::invalid_argument("Unsupported tracer for fill-states: " + tracer);
    }
    return resources;
}

// Throws instead of returning a partial result, and an earlier map stays in place when it does.
Pipeline::Metrics::MetricResult FillStatesCalculator::calculate(Common::FloatImageConstPointer image)
{
    if (image.IsNull()) {
        throw std::invalid_argument("FillStatesCalculator::calculate received null image.");
    }
    if (tracer.empty()) {
        throw std::invalid_argument("FillStatesCalculator tracer is not set.");
    }
    const TracerResources resources = getTracerResources();
    const Common::FloatImageConstPointer mean = loadOnto(image, resources.meanPath);
    const Common::FloatImageConstPointer sd = loadOnto(image, resources.stdPath);
    const Common::FloatImageConstPointer roi = loadOnto(image, resources.roiPath);

    const double reference =
        Pipeline::Metrics::Shared::meanInReferenceMask(image, configuration->getMaskPath(resources.referenceRegion),
                                                       "Failed to load the reference mask for fill-states.");
    // Dividing by zero or a negative mean would make the scaled values meaningless. NaN passes
    // this comparison, which is why the finite check follows.
    if (reference <= 0.0) {
        throw std::runtime_error("Reference region mean is non-positive for fill-states.");
    }
    // A NaN voxel in the region would leave every z-score NaN (nothing
    // marked), an infinite one every scaled voxel 0: a fraction either way.
    if (!std::isfinite(reference)) {
        throw std::runtime_error("Reference region mean is not a finite number for fill-states.");
    }

    const std::size_t count = image->GetPixelContainer()->Size();
    // The loop below uses one index for all the raw buffers, so a smaller template would be read
    // past its end.
    for (const auto& resampled : {mean, sd, roi}) {
        if (resampled->GetPixelContainer()->Size() != count) {
            throw std::runtime_error("Fill-states templates do not match the image's grid after resampling.");
        }
    }
    const Common::FloatImagePointer map = emptyMapLike(image);
    const bool below = tracer == "fdg";
    const float* x = image->GetBufferPointer();
    const float* m = mean->GetBufferPointer();
    const float* s = sd->GetBufferPointer();
    const float* r = roi->GetBufferPointer();
    float* marks = map->GetBufferPointer();
    std::uint64_t total = 0;
    std::uint64_t marked = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Voxels outside the region, or without a positive standard deviation to divide by, count
        // neither as examined nor as marked.
        if (r[i] <= 0.0f || s[i] <= 0.0f) {
            continue;
        }
        // With a voxel of 3000, a reference of 2000, a template mean of 1.1 and a deviation of
        // 0.2, v is 1.5 and z is 2.0: marked for fbp and ftp, but not for fdg, which needs z below
        // -1.65.
        const double v = static_cast<double>(x[i]) / reference;
        const double z = (v - static_cast<double>(m[i])) / static_cast<double>(s[i]);
        ++total;
        if (below ? z < -kThreshold : z > kThreshold) {
            marks[i] = 1.0f;
            ++marked;
        }
    }

    // A share of no voxel at all is no measurement: a fraction of 0 would
    // read as a scan without any abnormal voxel.
    if (total == 0) {
        const std::string nothing = "Fill-states region of interest has no voxel to examine on the image's grid";
        throw std::runtime_error(nothing + " for tracer '" + tracer + "'.");
    }
    // Stored only after the last check has passed, so a failed run never replaces the map of an
    // earlier one.
    lastMaskImage = map;
    const auto fraction = static_cast<float>(static_cast<double>(marked) / static_cast<double>(total));
    Pipeline::Metrics::MetricResult result;
    result.name = "FillStates";
    // The fraction is not placed here but in values under the tracer's key, where readers of the
    // result have to look.
    result.value = 0.0;
    std::string key = tracer;  // one of fbp, fdg, ftp by now
    for (char& c : key) {
        // Shifts a lower-case ASCII letter to upper case, turning "ftp" into "FTP"; other
        // characters would come out wrong, so the tracer check must have passed before.
        c = static_cast<char>(c - 'a' + 'A');
    }
    result.values[key] = fraction;
    return result;
}

Common::FloatImagePointer FillStatesCalculator::getLastMaskImage() const
{
    // Hands out the shared image, not a copy, so changes made by the caller show in the stored
    // map. A later successful calculation allocates a new one and leaves this one untouched.
    return lastMaskImage;
}
