#pragma once

#include "common/ImageTypes.h"

#include <string>

// A normalizer that brings an image into template space.
class ISpatialNormalizer {
public:
    virtual ~ISpatialNormalizer() = default;
    virtual Common::FloatImagePointer normalize(Common::FloatImagePointer image) = 0;
    virtual std::string getName() const = 0;
    virtual bool isSupported(const std::string& name) const = 0;
};
