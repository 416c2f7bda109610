#pragma once

#include <array>
#include <string>
#include <vector>

// Small PET-like images the command tests write themselves, and what the
// tests read back from the commands' outputs.
namespace CommandTestImages {

// A smooth off-centre blob on a 40x48x40 grid of 4 mm voxels; missing
// directories of the path are made.
void writeVolume(const std::string& path);

// The same blob over several frames (a dynamic PET).
void writeDynamic(const std::string& path, unsigned frames);

struct ImageSummary {
    std::array<unsigned long, 3> size{};
    std::array<double, 3> spacing{};
    std::array<double, 3> origin{};
    std::array<double, 9> direction{};
    std::vector<float> voxels;
};

ImageSummary read(const std::string& path);

}  // namespace CommandTestImages
