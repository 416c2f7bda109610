#pragma once

#include "common/ImageTypes.h"

#include <string>

namespace Pipeline {

class ISpatialNormalizationService;
class IFileService;

namespace Metrics::Shared {

// How a metric module asks for its image to be normalized.
struct NormalizationChoice {
    bool skipNormalization = false;
    bool iterative = false;
    bool manualFov = false;
    bool debug = false;
    // The ADNI PET Core form scaled by the tracer's reference ("abeta",
    // "tau", "fdg", "dat") in place of the cropped template-space image.
    bool adniPetCore = false;
    std::string tracer;
};

// The first part of every metric's per-image step: normalize the input into
// template space and save the result to the output path before any metric
// check, so a later failure leaves the image behind.
Common::FloatImagePointer normalizeAndSave(ISpatialNormalizationService& normalizationService,
                                           IFileService& fileService, const NormalizationChoice& choice,
                                           const std::string& inputPath, const std::string& outputPath,
                                           const std::string& debugBase);

}  // namespace Metrics::Shared
}  // namespace Pipeline
