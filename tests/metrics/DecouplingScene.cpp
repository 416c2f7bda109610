/*
 * Builds a synthetic image whose voxel values follow from their indices through one formula, so
 * that a test can compute the expected value at any index without reading the image, and forms
 * paths below the runtime directory.
 */
#include "metrics/DecouplingScene.h"

#include <itkImage.h>
#include <itkImageRegionIteratorWithIndex.h>

namespace MetricsTest {

float decouplingVoxel(int x, int y, int z)
{
    // For indices of 0 and above the values run from 0.0 to 10.0; (1, 2, 3) gives 16 / 10 = 1.6,
    // while (3, 2, 1) gives 28 / 10 = 2.8.
    return static_cast<float>((7 * x + 3 * y + z) % 101) / 10.0f;
}

Common::FloatImagePointer makeDecouplingImage(const std::array<unsigned, 3>& size)
{
    auto image = Common::FloatImage::New();
    Common::FloatImage::SizeType extent{{size[0], size[1], size[2]}};
    image->SetRegions(extent);
    image->Allocate();
    Common::FloatImage::PointType origin;
    origin[0] = -119.25;
    origin[1] = -137.0;
    origin[2] = -71.5;
    image->SetOrigin(origin);
    Common::FloatImage::SpacingType spacing;
    spacing.Fill(1.5);
    image->SetSpacing(spacing);
    Common::FloatImage::DirectionType direction;
    direction.Fill(0.0);
    // The x and y axes run backwards, so index 1 along x lies at -119.25 - 1.5 = -120.75.
    direction(0, 0) = -1.0;
    direction(1, 1) = -1.0;
    direction(2, 2) = 1.0;
    image->SetDirection(direction);
    itk::ImageRegionIteratorWithIndex<Common::FloatImage> it(image, image->GetLargestPossibleRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
        const auto index = it.GetIndex();
        it.Set(decouplingVoxel(static_cast<int>(index[0]), static_cast<int>(index[1]), static_cast<int>(index[2])));
    }
    return image;
}

std::string kitModel(const std::string& relative)
{
    return std::string(RIDIZOVE_RUNTIME_DIR) + "/" + relative;
}

}  // namespace MetricsTest
