#pragma once

#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace MetricsTest {

// The directory of the built executable and its data kit.
std::filesystem::path kitDirectory();

// A file of the kit's demo/ folder.
std::string demoFile(const std::string& name);

// Writes the positive amyloid noiseless copy with every voxel of the kit
// mask `maskRelative` (voxels equal to 1) set to `value`. The NIfTI reader
// turns NaN and infinite voxels into 0, so such a region reads as zeros.
void writeDemoWithRegion(const std::string& path, const std::string& maskRelative, float value);

// Runs one metric command in a scratch directory without config.toml, so the
// kit's built-in paths apply unless a test names a configuration. Skipped
// when the kit's demo images are not built.
class KitCommandTest : public testing::Test {
protected:
    explicit KitCommandTest(std::string commandName) : command(std::move(commandName)) {}

    void SetUp() override;

    // The command with these arguments.
    TestSupport::ProgramOutput run(std::vector<std::string> arguments) const;

    std::filesystem::path at(const std::string& relative) const { return dir.path() / relative; }

    // A symbolic link at `relative` (folders made) to the demo file.
    void linkDemo(const std::string& demoName, const std::string& relative) const;

    TestSupport::TemporaryDirectory dir;

private:
    std::string command;
};

}  // namespace MetricsTest
