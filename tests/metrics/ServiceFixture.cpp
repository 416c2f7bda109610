/*
 * Wires one scene into the fakes, so that a service under test finds its masks through
 * configuration keys and gets the scene's image from normalization.
 */
#include "metrics/ServiceFixture.h"

namespace MetricsTest {

// Initialisation follows the members' declaration order: dir must exist before scene writes masks
// into it, and scene.image before the normalization fake takes it.
ServiceFixture::ServiceFixture(float target, float reference, std::initializer_list<const char*> voiKeys,
                               const char* refKey)
    : scene(dir.path().string(), target, reference),
      normalization(std::make_shared<FakeNormalizationService>(scene.image))
{
    for (const char* key : voiKeys) {
        configuration->values[std::string("masks.") + key] = scene.voiMaskPath;
    }
    configuration->values[std::string("masks.") + refKey] = scene.refMaskPath;
}

}  // namespace MetricsTest
