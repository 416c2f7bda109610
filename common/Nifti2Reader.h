#pragma once

#include "common/ImageTypes.h"
#include "common/NiftiFileInfo.h"

#include <string>

namespace Common::nifti {
// Reads a single-file NIfTI-2 or NIfTI-1 image into the float image ITK would
// make of it: same voxels, size, spacing, origin and direction. The geometry
// comes through the NIfTI-2 library; the voxels are read with every byte
// accounted for. The file must have passed inspectNiftiFile.
FloatImagePointer readWithNiftiLibrary(const std::string& path, const NiftiFileInfo& info);
FloatImage4DPointer readWithNiftiLibrary4D(const std::string& path, const NiftiFileInfo& info);
}  // namespace Common::nifti
