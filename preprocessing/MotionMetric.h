#pragma once

#include <itkImage.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>

// The measure of how well two frames agree that the motion corrector both
// registers by and checks its answers with: Mattes mutual information over
// 50 bins.
namespace Pipeline::Preprocessing::MotionMetric {

using Frame = itk::Image<float, 3u>;
using Metric = itk::MattesMutualInformationImageToImageMetricv4<Frame, Frame, Frame, double>;

// A new metric of 50 bins whose sums come out alike at any thread count.
Metric::Pointer make();

}  // namespace Pipeline::Preprocessing::MotionMetric
