/*
 * Runs a table of crop settings through the two steps of TemplateCrop: configured() turns the
 * settings into a box, and requireWithinGrid() accepts that box for a 96x128x96 grid or throws.
 * Settings that a case leaves out keep the values of the built-in box, start 8,16,8 and size
 * 79,95,79, which is why those numbers turn up in the refusals. A refusal is compared with the
 * whole message, so its wording and the order of its numbers are fixed here.
 */
#include "normalization/TemplateCrop.h"

#include "normalization/FakeConfiguration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::array<std::size_t, 3> kPaddedGrid = {96, 128, 96};

}  // namespace

TEST(TemplateCrop, TheConfiguredBoxMustHoldVoxelsWithinTheGrid)
{
    struct Case {
        std::string what;
        std::map<std::string, std::string> settings;  // below processing.crop_mni.
        std::string refusal;                          // empty: accepted
    };
    const std::string outside = ") lies outside the template grid of 96x128x96 voxels";
    const std::string empty = ") holds no voxels: each size must be at least 1";
    // Along y the built-in size of 95 allows a start of 33 at most, since 33 + 95 = 128; a start
    // of 34 needs 129. The huge values test the sum itself: start plus size does not fit in a
    // signed 32-bit integer.
    const std::vector<Case> cases = {
        {"built-in box", {}, ""},
        {"whole grid",
         {{"start_x", "0"}, {"start_y", "0"}, {"start_z", "0"}, {"size_x", "96"}, {"size_y", "128"}, {"size_z", "96"}},
         ""},
        {"last voxel",
         {{"start_x", "95"}, {"start_y", "127"}, {"start_z", "95"}, {"size_x", "1"}, {"size_y", "1"}, {"size_z", "1"}},
         ""},
        {"too deep",
         {{"size_z", "200"}},
         "The configured crop (processing.crop_mni start 8,16,8 size 79,95,200" + outside},
        {"one voxel past the end",
         {{"start_y", "34"}},
         "The configured crop (processing.crop_mni start 8,34,8 size 79,95,79" + outside},
        {"starts past the grid",
         {{"start_x", "96"}, {"size_x", "1"}},
         "The configured crop (processing.crop_mni start 96,16,8 size 1,95,79" + outside},
        {"negative start",
         {{"start_z", "-1"}},
         "The configured crop (processing.crop_mni start 8,16,-1 size 79,95,79" + outside},
        {"zero size", {{"size_y", "0"}}, "The configured crop (processing.crop_mni start 8,16,8 size 79,0,79" + empty},
        {"negative size",
         {{"size_x", "-5"}},
         "The configured crop (processing.crop_mni start 8,16,8 size -5,95,79" + empty},
        {"huge values",
         {{"start_x", "2147483647"}, {"size_x", "2147483647"}},
         "The configured crop (processing.crop_mni start 2147483647,16,8 size 2147483647,95,79" + outside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new configuration per case keeps the settings of one case out of the next.
        FakeConfiguration config;
        for (const auto& [key, value] : c.settings) {
            config.setString("processing.crop_mni." + key, value);
        }
        // Reading the box stays outside the expectation: even a negative size must get through
        // this step, and the range check alone may refuse it.
        const TemplateCrop::Box box = TemplateCrop::configured(config);
        if (c.refusal.empty()) {
            EXPECT_NO_THROW(TemplateCrop::requireWithinGrid(box, kPaddedGrid));
        } else {
            EXPECT_THAT([&] { TemplateCrop::requireWithinGrid(box, kPaddedGrid); },
                        ::testing::ThrowsMessage<std::runtime_error>(c.refusal));
        }
    }
}
