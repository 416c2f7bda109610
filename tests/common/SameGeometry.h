#pragma once

#include "common/ImageTypes.h"

#include <gtest/gtest.h>
#include <itkImage.h>

namespace CommonTest {
// Same region, and spacing, origin and direction of the three spatial axes
// equal within the rounding of single-precision header fields.
template <typename TImage>
void expectSameGeometry(const TImage* actual, const TImage* expected)
{
    ASSERT_EQ(actual->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual->GetSpacing()[i], expected->GetSpacing()[i], 1e-6) << "axis " << i;
        EXPECT_NEAR(actual->GetOrigin()[i], expected->GetOrigin()[i], 1e-5) << "axis " << i;
        for (unsigned int j = 0; j < 3; ++j)
            EXPECT_NEAR(actual->GetDirection()[i][j], expected->GetDirection()[i][j], 1e-6)
                << "row " << i << " column " << j;
    }
}
}  // namespace CommonTest
