#pragma once

#include "common/ImageTypes.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Small dynamic PET series with known head motion, written by the tests
// themselves: an asymmetric head-like volume with a little fixed noise, its
// later frames moved by rigid motions given as ITK Euler angles about a centre.
namespace MotionSeries {

struct Motion {
    std::array<double, 3> angles{};       // radians about x, y, z (ITK Euler 3-D order)
    std::array<double, 3> translation{};  // mm, physical (LPS) axes
    std::array<double, 3> centre{};       // mm, centre of the rotation
    bool blank = false;                   // an all-zero frame
    // The uptake of the volume's parts in this frame, relative to their own:
    // the head, then its hot, cold and three small regions. A dynamic study
    // changes them from frame to frame, each its own way.
    std::array<double, 6> uptake{{1.0, 1.0, 1.0, 1.0, 1.0, 1.0}};
};

struct Grid {
    std::array<unsigned long, 3> size{{40, 40, 36}};
    std::array<double, 3> spacing{{3.0, 3.0, 3.0}};
    std::array<double, 3> origin{{57.0, 60.0, -52.0}};
    // Stored right to left and front to back, as many scanners write.
    std::array<double, 9> direction{{-1, 0, 0, 0, -1, 0, 0, 0, 1}};
    double frameSeconds = 300.0;
    // Each voxel holds the mean of the volume at this many points per axis,
    // evenly spread over it, as a scanner's voxels or a binned series do; 1:
    // the value at its centre.
    unsigned int pointsPerAxis = 1;
};

// The series: frame t shows the volume moved by motions[t] (frame 0 usually
// the identity). A frame's content at p appears at M(p) in the moved frame.
Common::FloatImage4DPointer make(const std::vector<Motion>& motions, const Grid& grid = Grid());

// A grid of `size` voxels of `spacing` mm, stored as Grid() is, whose centre
// is the head's: small series of any shape that still show the head.
Grid centredGrid(const std::array<unsigned long, 3>& size, double spacing);

// Sets each voxel of frame t of the series to edit(i, value), i its place in
// the frame (x fastest): a blank, constant or partly non-finite frame.
void editFrame(Common::FloatImage4D* series, unsigned int t, const std::function<float(std::size_t, float)>& edit);

// Where motion M takes the physical point p.
std::array<double, 3> apply(const Motion& motion, const std::array<double, 3>& p);

// The translation a transform of the same rotation about `centre` needs to
// equal the motion: M(centre) - centre.
std::array<double, 3> translationAbout(const Motion& motion, const std::array<double, 3>& centre);

}  // namespace MotionSeries
