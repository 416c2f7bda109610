#pragma once

#include <filesystem>
#include <string>

namespace TestSupport {

// A fresh directory below the system temporary directory, removed with
// everything in it when the object goes out of scope.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::string file(const std::string& relative) const { return (root / relative).string(); }
    // Writes text to a file below the directory (parents are created).
    std::string write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path root;
};

}  // namespace TestSupport
