#pragma once

#include "metrics/MetricServiceFakes.h"
#include "metrics/RegionScene.h"
#include "support/TemporaryDirectory.h"

#include <memory>

namespace MetricsTest {

// A scene of SUVr target/reference, a configuration whose mask keys point at
// its masks, and fake normalization and file services handing out its image.
struct ServiceFixture {
    ServiceFixture(float target, float reference, std::initializer_list<const char*> voiKeys, const char* refKey);

    TestSupport::TemporaryDirectory dir;
    RegionScene scene;
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>();
    std::shared_ptr<FakeNormalizationService> normalization;
    std::shared_ptr<RecordingFileService> files = std::make_shared<RecordingFileService>();
};

}  // namespace MetricsTest
