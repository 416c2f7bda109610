#pragma once

#include "preprocessing/PetMotionParameters.h"

#include <itkImage.h>

#include <string>
#include <vector>

// How far a motion table is from the truth, as a user would judge it: for
// each frame, the mean distance between where the found and the true motion
// take the eight corners of a 20 cm box about the centre of frame 0's grid.
// Both motions are ITK Euler 3-D transforms turning about frame 0's centre of
// mass, as the corrector's are.
namespace MotionTruth {

// Frame t of a series, on its first three axes.
itk::Image<float, 3>::Pointer frameOf(const itk::Image<float, 4>* series, unsigned int t);

// The rows of a motion table file (header line skipped).
std::vector<Pipeline::Preprocessing::PetMotionParameters> readTable(const std::string& path);

// One error (mm) per frame of the series at `seriesPath`, frame 0 included.
std::vector<double> frameCornerErrors(const std::string& seriesPath,
                                      const std::vector<Pipeline::Preprocessing::PetMotionParameters>& found,
                                      const std::vector<Pipeline::Preprocessing::PetMotionParameters>& truth);

// The same, at the eight corner voxels of the series' own field of view:
// the error over the region the series shows, for crops and small fields.
std::vector<double> fieldCornerErrors(const std::string& seriesPath,
                                      const std::vector<Pipeline::Preprocessing::PetMotionParameters>& found,
                                      const std::vector<Pipeline::Preprocessing::PetMotionParameters>& truth);

}  // namespace MotionTruth
