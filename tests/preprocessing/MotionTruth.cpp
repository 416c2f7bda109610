/*
 * Turns two motion tables into one distance in millimetres per frame, so that errors in shift and
 * in angle are judged on a single scale. Both public error functions share one routine, which
 * loads the series, finds frame 0's centre of mass, builds a transform from each pair of rows and
 * averages over eight points. They differ in the function they pass to choose those points. Rows
 * of both tables must already be expressed about that centre of mass, since the centre is not
 * stored in them.
 */
#include "MotionTruth.h"

#include "common/NiftiIO.h"

#include <itkContinuousIndex.h>
#include <itkEuler3DTransform.h>
#include <itkExtractImageFilter.h>
#include <itkImage.h>
#include <itkImageMomentsCalculator.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace MotionTruth {
namespace {

using Pipeline::Preprocessing::PetMotionParameters;
using Frame = itk::Image<float, 3>;
using Dynamic = itk::Image<float, 4>;
using Transform = itk::Euler3DTransform<double>;

// Corners lie about 141 mm from an axis through the box's centre, so an error of 0.01 radians
// about such an axis moves them by about 1.4 mm.
constexpr double kHalfBox = 100.0;  // mm: a 20 cm box

Transform::Pointer transformOf(const PetMotionParameters& row, const Transform::InputPointType& centre)
{
    auto transform = Transform::New();
    transform->SetCenter(centre);
    // ITK's Euler transform takes the three angles first and then the translation, the reverse of
    // the table's column order. Swapping them would read millimetres as radians.
    Transform::ParametersType p(6);
    p[0] = row.rx;
    p[1] = row.ry;
    p[2] = row.rz;
    p[3] = row.tx;
    p[4] = row.ty;
    p[5] = row.tz;
    transform->SetParameters(p);
    return transform;
}

}  // namespace

Frame::Pointer frameOf(const Dynamic* series, unsigned int t)
{
    auto region = series->GetLargestPossibleRegion();
    region.SetIndex(3, t);
    // A size of 0 tells the filter to drop the time axis, and the index set above picks which
    // frame remains.
    region.SetSize(3, 0);
    auto extract = itk::ExtractImageFilter<Dynamic, Frame>::New();
    extract->SetInput(series);
    extract->SetExtractionRegion(region);
    // ITK requires a choice of how to reduce the direction matrix when an axis is dropped. This
    // one keeps the spatial 3 x 3 block, so the frame's physical points match those of the series.
    extract->SetDirectionCollapseToSubmatrix();
    extract->Update();
    return extract->GetOutput();
}

std::vector<PetMotionParameters> readTable(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<PetMotionParameters> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        PetMotionParameters row;
        // Seven numbers in this order are required, so an empty line among the rows throws as
        // well; anything after the seventh is ignored.
        if (!(fields >> row.frame >> row.tx >> row.ty >> row.tz >> row.rx >> row.ry >> row.rz)) {
            throw std::runtime_error("unreadable motion table line in " + path + ": " + line);
        }
        rows.push_back(row);
    }
    return rows;
}

namespace {

// The mean distance, per frame, between where the found and the true motion
// take the eight points corner(0..7) of frame 0.
std::vector<double> cornerErrors(const std::string& seriesPath, const std::vector<PetMotionParameters>& found,
                                 const std::vector<PetMotionParameters>& truth,
                                 const std::function<Transform::InputPointType(const Frame*, int)>& corner)
{
    // Rows are paired by position, not by their frame field, so both tables must list the same
    // frames in the same order.
    if (found.size() != truth.size()) {
        throw std::runtime_error("motion tables of different lengths");
    }
    const auto frame0 = frameOf(Common::nifti::loadImage4D(seriesPath), 0);
    auto moments = itk::ImageMomentsCalculator<Frame>::New();
    moments->SetImage(frame0);
    moments->Compute();
    Transform::InputPointType centreOfMass;
    for (unsigned int i = 0; i < 3; ++i) {
        centreOfMass[i] = moments->GetCenterOfGravity()[i];
    }
    std::vector<double> errors;
    for (std::size_t t = 0; t < found.size(); ++t) {
        const auto estimated = transformOf(found[t], centreOfMass);
        const auto expected = transformOf(truth[t], centreOfMass);
        double sum = 0.0;
        for (int c = 0; c < 8; ++c) {
            const auto p = corner(frame0, c);
            // With equal rotations this is just the difference of the shifts: tx wrong by 2 mm
            // puts each corner 2 mm off, and the mean is 2.
            sum += estimated->TransformPoint(p).EuclideanDistanceTo(expected->TransformPoint(p));
        }
        errors.push_back(sum / 8.0);
    }
    return errors;
}

}  // namespace

std::vector<double> frameCornerErrors(const std::string& seriesPath, const std::vector<PetMotionParameters>& found,
                                      const std::vector<PetMotionParameters>& truth)
{
    return cornerErrors(seriesPath, found, truth, [](const Frame* frame0, int corner) {
        const auto size = frame0->GetLargestPossibleRegion().GetSize();
        itk::ContinuousIndex<double, 3> middle;
        for (unsigned int i = 0; i < 3; ++i) {
            // The centre falls between voxels when a size is even: 40 voxels give index 19.5,
            // hence the continuous index.
            middle[i] = (static_cast<double>(size[i]) - 1.0) / 2.0;
        }
        Frame::PointType gridCentre;
        frame0->TransformContinuousIndexToPhysicalPoint(middle, gridCentre);
        Transform::InputPointType p;
        for (unsigned int i = 0; i < 3; ++i) {
            // Bits 0, 1 and 2 of the corner number choose the side along x, y and z: corner 5 is
            // +x, -y, +z. The box follows the physical axes and may reach beyond the image, as no
            // voxel is read at its corners.
            p[i] = gridCentre[i] + (((corner >> i) & 1) != 0 ? kHalfBox : -kHalfBox);
        }
        return p;
    });
}

std::vector<double> fieldCornerErrors(const std::string& seriesPath, const std::vector<PetMotionParameters>& found,
                                      const std::vector<PetMotionParameters>& truth)
{
    return cornerErrors(seriesPath, found, truth, [](const Frame* frame0, int corner) {
        const auto size = frame0->GetLargestPossibleRegion().GetSize();
        Frame::IndexType index;
        for (unsigned int i = 0; i < 3; ++i) {
            // The same bits choose the first or last voxel of each grid axis: with 16 voxels per
            // axis, corner 6 is index (0, 15, 15). The points are voxel centres, so they follow
            // the grid's own spacing and direction.
            index[i] = ((corner >> i) & 1) != 0 ? static_cast<Frame::IndexValueType>(size[i]) - 1 : 0;
        }
        Transform::InputPointType p;
        frame0->TransformIndexToPhysicalPoint(index, p);
        return p;
    });
}

}  // namespace MotionTruth
