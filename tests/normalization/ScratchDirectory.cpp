/*
 * Process id and counter together keep directory names apart, between processes and within one.
 */
#include "normalization/ScratchDirectory.h"

#include <atomic>
#include <system_error>

#include <unistd.h>

ScratchDirectory::ScratchDirectory() {
    static std::atomic<int> counter{0};
    root = std::filesystem::temp_directory_path() /
           ("ridizove-norm-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
}

ScratchDirectory::~ScratchDirectory() {
    // The error_code overload reports failures without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
