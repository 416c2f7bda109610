/*
 * Checks the arithmetic that turns a model answer (a point ac and two directions pa and is) into a
 * new direction matrix and origin, without running a model. The point is a fraction of the
 * 64-voxel preprocessed grid; its physical position is located in the target image, and the new
 * header must place that spot at zero. Two tests compare with headers worked out by hand, one
 * checks general properties for oblique input, and the last lists answers that must be refused.
 */
#include "normalization/RigidRegistrationEngine.h"

#include "normalization/RigidTestImages.h"

#include <gtest/gtest.h>
#include <itkMatrix.h>
#include <itkPoint.h>
#include <vnl/vnl_det.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using RigidTestImages::Image;
using RigidTestImages::makeConstant;

// The edge of 64 matters, because ac is multiplied by it to get an index. The voxels stay zero, as
// the headers alone enter the results.
Image::Pointer grid(const std::array<double, 3>& origin, const std::array<double, 3>& spacing)
{
    auto image = makeConstant({64, 64, 64}, spacing, 0.0f);
    image->SetOrigin(origin.data());
    return image;
}

// Four voxels per axis are enough: positions are converted through the header alone, so the anchor
// may lie far outside the image, as index 164 does in the rotation example.
Image::Pointer target(const std::array<double, 3>& origin, const std::array<double, 3>& spacing)
{
    auto image = makeConstant({4, 4, 4}, spacing, 0.0f);
    image->SetOrigin(origin.data());
    return image;
}

struct AxesCase {
    const char* name;
    std::vector<float> pa;
    std::vector<float> is;
};

TEST(RigidHeaderMathTest, CanonicalAxesKeepTheDirectionAndMoveTheAnchorToTheOrigin)
{
    // ac (0.5, 0.25, 0.75) of a 64^3 grid is index (32, 16, 48), which lies at
    // (14, -20, 32) mm; the new origin is the old one minus that point.
    const AxesCase cases[] = {
        {"unit axes", {0, -1, 0}, {0, 0, 1}},
        {"any positive lengths", {0, -3, 0}, {0, 0, 0.5f}},
        {"pa's part along is is removed", {0, -1, 5}, {0, 0, 2}},
    };
    // In the third case is has unit vector (0, 0, 1), and pa's part along it is 5. Removing that
    // from (0, -1, 5) leaves (0, -1, 0), the same axis as in the first case, so all three share
    // one expected header.
    for (const auto& c : cases) {
        auto preprocessed = grid({-50, -60, -40}, {2.0, 2.5, 1.5});
        auto image = target({-100, -120, -80}, {2.0, 2.0, 2.425});
        const auto header =
            RigidRegistrationEngine::getNewOriginAndDirection(preprocessed, image, {0.5f, 0.25f, 0.75f}, c.pa, c.is);
        for (unsigned int r = 0; r < 3; ++r) {
            for (unsigned int col = 0; col < 3; ++col) {
                EXPECT_NEAR(header.first[r][col], r == col ? 1.0 : 0.0, 1e-12) << c.name;
            }
        }
        EXPECT_NEAR(header.second[0], -114.0, 1e-9) << c.name;
        EXPECT_NEAR(header.second[1], -100.0, 1e-9) << c.name;
        EXPECT_NEAR(header.second[2], -112.0, 1e-9) << c.name;
    }
}

TEST(RigidHeaderMathTest, RotationExampleTurnsTheAxesAndPutsTheAnchorAtTheOrigin)
{
    // Anchor index a = (164, 164, 114) of a 1 mm image at the origin.
    auto preprocessed = grid({0, 0, 0}, {1, 1, 1});
    auto image = target({0, 0, 0}, {1, 1, 1});
    // The fractions exceed 1, 164 / 64 being 2.5625, so a point outside the preprocessed grid is
    // accepted. These values are exact in single precision and give back whole indices.
    const std::vector<float> ac = {164.0f / 64, 164.0f / 64, 114.0f / 64};
    const auto header =
        RigidRegistrationEngine::getNewOriginAndDirection(preprocessed, image, ac, {1, 0, 0}, {0, 0, 1});

    // This matrix sends pa (1, 0, 0) to (0, -1, 0) and leaves is on +z. It sends the anchor (164,
    // 164, 114) to (164, -164, 114), and the origin is the negative of that.
    const double expected[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (unsigned int r = 0; r < 3; ++r) {
        for (unsigned int c = 0; c < 3; ++c) {
            EXPECT_NEAR(header.first[r][c], expected[r][c], 1e-12);
        }
    }
    EXPECT_NEAR(header.second[0], -164.0, 1e-9);
    EXPECT_NEAR(header.second[1], 164.0, 1e-9);
    EXPECT_NEAR(header.second[2], -114.0, 1e-9);
}

TEST(RigidHeaderMathTest, AnchorLandsOnTheOriginAndHandednessIsKeptForAnyInputHeader)
{
    // An oblique, mirrored input header and oblique model axes.
    auto preprocessed = grid({-30, 12, -70}, {2.3, 2.9, 1.7});
    Image::DirectionType gridDirection;
    gridDirection.SetIdentity();
    gridDirection[0][0] = std::cos(0.3);
    gridDirection[0][1] = -std::sin(0.3);
    gridDirection[1][0] = std::sin(0.3);
    gridDirection[1][1] = std::cos(0.3);
    preprocessed->SetDirection(gridDirection);

    auto image = target({90, -110, 40}, {2.0, 2.0, 2.425});
    Image::DirectionType mirrored;
    mirrored.Fill(0.0);
    mirrored[0][0] = -1.0;
    mirrored[1][2] = 1.0;
    mirrored[2][1] = 1.0;
    image->SetDirection(mirrored);
    // Taken before the header is replaced below, since afterwards the image no longer holds its
    // input direction.
    const double handedness = vnl_det(image->GetDirection().GetVnlMatrix());

    const std::vector<float> ac = {0.47f, 0.55f, 0.38f};
    const auto header = RigidRegistrationEngine::getNewOriginAndDirection(preprocessed, image, ac, {0.2f, 1.0f, -0.1f},
                                                                          {0.1f, -0.2f, 0.9f});

    // Where the anchor sits in the image's own grid, before the rewrite.
    itk::ContinuousIndex<double, 3u> gridIndex;
    for (unsigned int i = 0; i < 3; ++i) {
        // Multiplying by 64 only changes the exponent, so the float product is exact and widening
        // it adds no error.
        gridIndex[i] = static_cast<double>(64.0f * ac[i]);
    }
    Image::PointType anchor;
    preprocessed->TransformContinuousIndexToPhysicalPoint(gridIndex, anchor);
    itk::ContinuousIndex<double, 3u> anchorIndex;
    // Must come before the two setters: the index has to belong to the old header for the new one
    // to be tested on it.
    image->TransformPhysicalPointToContinuousIndex(anchor, anchorIndex);

    image->SetOrigin(header.second);
    image->SetDirection(header.first);
    Image::PointType moved;
    image->TransformContinuousIndexToPhysicalPoint(anchorIndex, moved);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_NEAR(moved[i], 0.0, 1e-9);
    }
    EXPECT_NEAR(vnl_det(header.first.GetVnlMatrix()), handedness, 1e-6);
    // The direction stays orthonormal, up to the single-precision projection
    // that removes pa's part along is.
    const auto product = header.first.GetVnlMatrix() * header.first.GetVnlMatrix().transpose();
    // A matrix times its transpose is the identity exactly when its rows have length 1 and are
    // perpendicular to each other.
    for (unsigned int r = 0; r < 3; ++r) {
        for (unsigned int c = 0; c < 3; ++c) {
            EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-6);
        }
    }
}

struct RefusedCase {
    const char* name;
    std::vector<float> ac;
    std::vector<float> pa;
    std::vector<float> is;
};

TEST(RigidHeaderMathTest, AnswersThatCannotDefineAHeaderAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A zero vector cannot be scaled to length 1. With pa along is, removing the shared part of
    // (0, 0, -3) leaves nothing, so no second axis exists. NaN and infinity must be refused too,
    // before they can reach a header.
    const RefusedCase cases[] = {
        {"is of zero length", {0.5f, 0.5f, 0.5f}, {0, -1, 0}, {0, 0, 0}},
        {"pa along is", {0.5f, 0.5f, 0.5f}, {0, 0, -3}, {0, 0, 1}},
        {"pa of zero length", {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, 0, 1}},
        {"NaN point", {0.5f, nan, 0.5f}, {0, -1, 0}, {0, 0, 1}},
        {"infinite direction", {0.5f, 0.5f, 0.5f}, {0, -inf, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        auto preprocessed = grid({0, 0, 0}, {1, 1, 1});
        auto image = target({0, 0, 0}, {1, 1, 1});
        EXPECT_THROW(RigidRegistrationEngine::getNewOriginAndDirection(preprocessed, image, c.ac, c.pa, c.is),
                     std::runtime_error)
            << c.name;
    }
}

}  // namespace
