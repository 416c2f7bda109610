#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace RunnerTesting {

// A fresh directory under the system temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::random_device seed;
        const auto base = std::filesystem::temp_directory_path();
        do {
            root_ = base / ("ridizove-runner-" + std::to_string(seed()));
        } while (!std::filesystem::create_directory(root_));
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return root_; }

    // Writes a file (creating its directories) and returns its path.
    std::filesystem::path write(const std::string& relative, const std::string& content = "x") const
    {
        const auto file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::filesystem::path root_;
};

inline std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace RunnerTesting
