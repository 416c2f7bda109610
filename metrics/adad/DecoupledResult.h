#pragma once

#include "common/ImageTypes.h"

#include <itkSmartPointer.h>

#include <array>
#include <map>
#include <string>

// What the decoupling models compute for one image: three voxel maps on the
// image's grid and two numbers. A new record holds null maps and zeros.
struct DecoupledResult {
    Common::FloatImagePointer strippedImage;      // "stripped_AD_images_cal"
    Common::FloatImagePointer strippedComponent;  // "stripped_component_cal"
    Common::FloatImagePointer adProbMap;          // "AD_prob_map_cal"
    float adProb = 0.0f;                          // "AD_prob", a fraction
    float score = 0.0f;                           // "ADAD_scores_cal"
    std::map<std::string, float> values;          // stays empty

    // The paths of the three maps beside the output image, in the order
    // written: "_stripped_image", "_stripped_component" and "_AD_prob_map"
    // before its extension (".nii.gz" counts as one).
    static std::array<std::string, 3> mapPaths(const std::string& outputPath);

    // Writes the three maps at mapPaths(outputPath). The directory must exist;
    // a writer error passes on and leaves the maps written before it.
    void SaveResults(const std::string& outputPath) const;
};
