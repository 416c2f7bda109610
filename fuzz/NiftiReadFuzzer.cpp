// What every command does first with an untrusted file, over arbitrary bytes:
// the header inspection, then the image read as one volume and as a series.
// Any outcome but a result or an exception (a crash, a sanitizer finding, a
// hang, a runaway allocation) is a finding.
#include "common/NiftiFileInfo.h"
#include "common/NiftiIO.h"

#include <itkImage.h>
#include <itkObject.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

namespace {

std::string scratchDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ridizove_fuzz_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    itk::Object::GlobalWarningDisplayOff();
    Common::nifti::ensureNiftiFactory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string directory = scratchDirectory();
    // The readers pick compression by content and ITK by name: name the file
    // as a user would.
    const bool gzipped = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    const std::string path = directory + (gzipped ? "/input.nii.gz" : "/input.nii");
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    try {
        Common::nifti::inspectNiftiFile(path);
        try {
            Common::nifti::loadImage(path);
        } catch (const std::exception&) {
        }
        Common::nifti::loadImage4D(path);
    } catch (const std::exception&) {
    }
    std::remove(path.c_str());
    return 0;
}
