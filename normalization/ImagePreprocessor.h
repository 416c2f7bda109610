#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/ImageTypes.h"

// Declared without the default argument so that itkVector.h may follow.
namespace itk {
template <typename T, unsigned int NVectorDimension>
class Vector;
}  // namespace itk

namespace Common::debug {
class DebugReporter;
}

// Turns a PET image into what the registration models are given. Stateless:
// every function returns a new image and leaves its argument untouched.
class ImagePreprocessor {
public:
    using ImageType = Common::FloatImage;
    using ImagePointer = Common::FloatImagePointer;
    using ImageConstPointer = Common::FloatImageConstPointer;

    ImagePreprocessor() = delete;

    static std::vector<float> getPixelValues(ImageConstPointer image);
    // Reorders `values` in place (selection, not a full sort).
    static double getPercentileValue(std::vector<float>& values, double p);
    // Both percentiles, each the value getPercentileValue gives for it (the
    // second search runs only on the values above the first).
    static std::pair<double, double> getPercentileValues(std::vector<float>& values, double lower, double upper);
    static ImagePointer clipIntensityPercentiles(ImageConstPointer image, double lower, double upper);
    static ImagePointer gaussianSmooth(ImageConstPointer image, double sigma);
    static ImagePointer resampleImage(ImageConstPointer image, const itk::Vector<double, 3u>& newSpacing);
    static ImagePointer resizeImage(ImageConstPointer image, const itk::Size<3u>& targetSize);
    // The image itself when nothing in it lies above the threshold.
    static ImagePointer cropForeground(ImagePointer image, float threshold);

    // The 64^3 input of the rigid model; traces its steps under `stagePrefix`
    // when a reporter is given.
    static ImagePointer preprocessForRigid(ImageConstPointer image, Common::debug::DebugReporter* reporter,
                                           const std::string& stagePrefix);
    static ImagePointer preprocessForVoxelMorph(ImageConstPointer image);
};
