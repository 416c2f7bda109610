#pragma once

#include "common/ImageTypes.h"
#include "normalization/FakeConfiguration.h"
#include "normalization/NormalizationTestImages.h"
#include "normalization/VoxelMorphTestModels.h"
#include "support/TemporaryDirectory.h"

#include <itkImage.h>

#include <memory>
#include <string>
#include <vector>

// The files a normalization needs, written into a temporary directory: the
// padded template, a native-space PET, a constant rigid model and a
// VoxelMorph model, all named by a configuration.
class NormalizationFixture {
public:
    NormalizationFixture();

    // Writes a VoxelMorph model and names it under "affine_voxelmorph".
    void useVoxelMorphModel(const VoxelMorphTestModels::Recipe& recipe);
    // Points a model name at a file that does not exist.
    void breakModel(const std::string& name);

    // The template-space grid the forward warp crops to (79 x 95 x 79).
    Common::FloatImagePointer croppedGrid(const NormalizationTestImages::Fill& fill) const;

    // The event names of trace lines ("[debug][ctx][+1.000 ms] name detail").
    static std::vector<std::string> traceEvents(const std::string& trace);

    TestSupport::TemporaryDirectory scratch;
    std::shared_ptr<FakeConfiguration> config = std::make_shared<FakeConfiguration>();
    Common::FloatImagePointer padded;  // as read back from its file
    Common::FloatImagePointer pet;     // native space, as read back from its file
    std::string petPath;

private:
    int models = 0;
};
