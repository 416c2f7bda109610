#pragma once

#include "common/ImageTypes.h"

#include <itkSmartPointer.h>

#include <string>

namespace Pipeline {

struct FileSaveRequest {
    Common::FloatImagePointer image;
    std::string outputPath;
};

class IFileService {
public:
    virtual ~IFileService() = default;
    virtual void saveNormalizedImage(const FileSaveRequest& request) = 0;
};

// Saves normalized images as NIfTI (compressed when the name ends in .nii.gz).
class FileService : public IFileService {
public:
    void saveNormalizedImage(const FileSaveRequest& request) override;
};

}  // namespace Pipeline
