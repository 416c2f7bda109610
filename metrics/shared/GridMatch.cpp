/*
 * Decides whether two images share a voxel grid, and resamples one onto the other's grid only when
 * they do not.
 */
#include "metrics/shared/GridMatch.h"

#include "common/ImageOps.h"

#include <itkImage.h>

#include <cmath>

namespace Pipeline::Metrics::Shared {

bool sameGrid(const Common::FloatImage* a, const Common::FloatImage* b)
{
    const double tolerance = 1e-6;
    bool same = a->GetLargestPossibleRegion() == b->GetLargestPossibleRegion();
    for (unsigned int i = 0; i < 3 && same; ++i) {
        const double spacing = a->GetSpacing()[i];
        // Spacing and origin tolerances scale with a's spacing on that axis: at a spacing of 2, a
        // difference of up to 0.000002 passes.
        same = std::abs(spacing - b->GetSpacing()[i]) <= tolerance * spacing &&
               std::abs(a->GetOrigin()[i] - b->GetOrigin()[i]) <= tolerance * spacing;
        for (unsigned int j = 0; j < 3 && same; ++j) {
            // Direction entries are unitless cosines, so their tolerance is not scaled.
            same = std::abs(a->GetDirection()(i, j) - b->GetDirection()(i, j)) <= tolerance;
        }
    }
    return same;
}

Common::FloatImageConstPointer onGridOf(const Common::FloatImage* reference,
                                        const Common::FloatImageConstPointer& moving)
{
    if (sameGrid(reference, moving)) {
        // Hands back the same image object, not a copy.
        return moving;
    }
    return Common::image::resampleToMatch(reference, moving);
}

}  // namespace Pipeline::Metrics::Shared
