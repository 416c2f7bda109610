#pragma once

#include "normalization/ISpatialNormalizationService.h"

#include <memory>
#include <string>

class IConfiguration;

namespace Pipeline {

// Serves normalization requests: loads the input, runs the normalization the
// request asks for with a fresh normalizer and, on request, turns the result
// into the ADNI PET Core form. Keeps nothing between requests.
class SpatialNormalizationService : public ISpatialNormalizationService {
public:
    using ImagePointer = Common::FloatImagePointer;
    using ImageConstPointer = Common::FloatImageConstPointer;

    explicit SpatialNormalizationService(std::shared_ptr<IConfiguration> config);
    ~SpatialNormalizationService() override;

    SpatialNormalizationResult normalize(const SpatialNormalizationRequest& request) override;

    ImagePointer loadInput(const std::string& path) const;
    // The rigid image on the ADNI PET Core grid, scaled by the tracer's
    // reference value; neither argument is changed.
    ImagePointer prepareAdniPetCoreImage(ImageConstPointer rigid, ImageConstPointer normalized,
                                         const std::string& tracer) const;

private:
    std::shared_ptr<IConfiguration> config;
};

}  // namespace Pipeline
