#pragma once

#include "common/NiftiIO.h"

#include <string>

// Files of the data kit beside the test executable used by the rigid tests.
namespace RigidDataKit {

// The program registers the NIfTI reader at start; the tests do it here.
inline void registerNiftiIO()
{
    Common::nifti::ensureNiftiFactory();
}

inline std::string file(const std::string& relative)
{
    return std::string(RIDIZOVE_RUNTIME_DIR) + "/" + relative;
}

// Configuration values (relative to the executable's directory).
inline const char* const kConstantModel = "models/testing/rigid_constant.onnx";  // ac 0.5, pa +y, is +z
inline const char* const kCentroidModel = "models/registration/rigid.onnx";      // ac = intensity centroid
inline const char* const kPaddedTemplate = "nii/paddedTemplate.nii";
inline const char* const kNativeDemoPet = "demo/amyloid_positive_native.nii.gz";
// Where the demo's brain centre lies in its native scanner space (LPS mm).
inline const double kNativeBrainCentreLps[3] = {-6.0, 9.0, 4.0};

}  // namespace RigidDataKit
