#pragma once

#include "common/ImageTypes.h"
#include "common/NiftiFileInfo.h"

#include <string>

namespace Common::nifti
{
// Reads a file through the NIfTI-2 library (which also reads NIfTI-1) into the
// float image ITK would make of it: same voxels, size, spacing, origin and
// direction. The file must have passed inspectNiftiFile.
FloatImagePointer readWithNiftiLibrary(const std::string& path, const NiftiFileInfo& info);
FloatImage4DPointer readWithNiftiLibrary4D(const std::string& path, const NiftiFileInfo& info);
} // namespace Common::nifti
