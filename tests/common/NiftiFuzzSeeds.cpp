#include "support/DamagedNifti.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The fuzz target over the NIfTI readers starts from the files the tests
// make: with RIDIZOVE_FUZZ_SEEDS naming a directory, they are written there.
TEST(NiftiFuzzSeeds, WrittenWhenAsked)
{
    const char* directory = std::getenv("RIDIZOVE_FUZZ_SEEDS");
    if (directory == nullptr || *directory == '\0') {
        GTEST_SKIP() << "RIDIZOVE_FUZZ_SEEDS is not set";
    }
    std::filesystem::create_directories(directory);
    std::size_t written = 0;
    for (const auto& files : {DamagedNifti::soundFiles(), DamagedNifti::damagedFiles()}) {
        for (const auto& file : files) {
            DamagedNifti::write(directory, file);
            ++written;
        }
    }
    EXPECT_GE(std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(written));
}

}  // namespace
