#pragma once

#include "common/ImageTypes.h"

#include <itkSmartPointer.h>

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

    // Writes the three maps beside the output image: "_stripped_image",
    // "_stripped_component" and "_AD_prob_map" before its extension (".nii.gz"
    // counts as one). The directory must exist; a writer error passes on and
    // leaves the maps written before it.
    void SaveResults(const std::string& outputPath) const;
};
