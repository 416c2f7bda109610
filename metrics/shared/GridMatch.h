#pragma once

#include "common/ImageTypes.h"

namespace Pipeline::Metrics::Shared {

// True when both images have the same voxel grid: region, spacing, origin
// and direction (to a millionth of a voxel).
bool sameGrid(const Common::FloatImage* a, const Common::FloatImage* b);

// The moving image on the reference image's grid: resampleToMatch(reference,
// moving), or the moving image itself when the grids are the same already.
// Resampling onto its own grid would only add round-off: neighbours leak in
// with weights of about 1e-15, which turns the zeros around a region into
// tiny positive values that tests like "value > 0" count.
Common::FloatImageConstPointer onGridOf(const Common::FloatImage* reference,
                                        const Common::FloatImageConstPointer& moving);

}  // namespace Pipeline::Metrics::Shared
