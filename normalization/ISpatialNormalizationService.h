#pragma once

#include "normalization/SpatialNormalizationRequest.h"
#include "normalization/SpatialNormalizationResult.h"

namespace Pipeline {

// Entry point of the normalization engine for commands and metric services.
class ISpatialNormalizationService {
public:
    virtual ~ISpatialNormalizationService() = default;
    virtual SpatialNormalizationResult normalize(const SpatialNormalizationRequest& request) = 0;
};

}  // namespace Pipeline
