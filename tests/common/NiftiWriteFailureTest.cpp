// A save the NIfTI writer cannot make ends in one line of the program's own
// words naming the file, never in ITK's text, and leaves nothing behind.

#include "common/NiftiIO.h"
#include "support/FileSizeCap.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {
template <typename TImage>
typename TImage::Pointer imageOfSize(const typename TImage::SizeType& size)
{
    auto image = TImage::New();
    typename TImage::RegionType region;
    region.SetSize(size);
    image->SetRegions(region);
    image->Allocate();
    // Noisy, so that even compressed the voxels take some kilobytes.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < image->GetPixelContainer()->Size(); ++i) {
        state = state * 1664525U + 1013904223U;
        image->GetBufferPointer()[i] = static_cast<float>(state >> 8);
    }
    return image;
}

// Both writers, the 3-D one and the 4-D one (dynamic PET), on images of the
// given sizes (the last one the size of the extra axis).
struct Writer {
    std::string name;
    std::function<void(const std::string&, itk::SizeValueType, itk::SizeValueType)> save;
};

const std::vector<Writer>& writers()
{
    static const std::vector<Writer> all = {
        {"3-D",
         [](const std::string& path, itk::SizeValueType first, itk::SizeValueType) {
             Common::nifti::saveImage(imageOfSize<Common::FloatImage>({{first, 4, 4}}), path);
         }},
        {"4-D",
         [](const std::string& path, itk::SizeValueType first, itk::SizeValueType frames) {
             Common::nifti::saveImage4D(imageOfSize<Common::FloatImage4D>({{first, 4, 4, frames}}), path);
         }},
    };
    return all;
}

std::string failure(const std::function<void()>& save)
{
    try {
        save();
    } catch (const std::exception& error) {
        return error.what();
    }
    ADD_FAILURE() << "saved";
    return {};
}

std::size_t entriesIn(const std::filesystem::path& directory)
{
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory))
        ++entries;
    return entries;
}

// ITK picks its writer by the name's ending and has none but NIfTI's here:
// any other name, a device among them, is refused before anything is made.
TEST(NiftiWriteFailure, NameNoNiftiWriterTakesIsRefusedInOneLine)
{
    for (const Writer& writer : writers()) {
        for (const std::string name : {"out.mha", "out", "out.nii.bz2", "/dev/full"}) {
            SCOPED_TRACE(writer.name + " " + name);
            TestSupport::TemporaryDirectory dir;
            const std::string path = name[0] == '/' ? name : dir.file(name);
            EXPECT_EQ(failure([&] { writer.save(path, 4, 2); }),
                      "Failed to write NIfTI file: " + path +
                          " (not a NIfTI file name: it must end in .nii or .nii.gz, or .hdr for a header/image pair)");
            EXPECT_EQ(entriesIn(dir.path()), 0u);
        }
    }
}

// An image NIfTI-1 cannot hold (an axis of more than 32767 voxels) makes ITK's
// writer fail midway; a write cut short (a full disk) fails when the file is
// checked. Either way one line names the file, and no file is left.
TEST(NiftiWriteFailure, FailedWritesAreOneLineNamingTheFileAndLeaveNothing)
{
    for (const Writer& writer : writers()) {
        for (const std::string name : {"out.nii", "out.nii.gz"}) {
            SCOPED_TRACE(writer.name + " " + name);
            TestSupport::TemporaryDirectory dir;
            const std::string path = dir.file(name);
            const bool series = writer.name == "4-D";
            EXPECT_EQ(failure([&] { writer.save(path, series ? 4 : 40000, series ? 40000 : 1); }),
                      "Failed to write NIfTI file: " + path +
                          " (an axis of 40000 voxels; a NIfTI-1 file holds at most 32767)");
            EXPECT_EQ(entriesIn(dir.path()), 0u);

            std::string cut;
            {
                TestSupport::FileSizeCap cap(4096);
                cut = failure([&] { writer.save(path, 512, 8); });
            }
            EXPECT_EQ(cut.rfind("Failed to write NIfTI file: " + path, 0), 0u) << cut;
            EXPECT_EQ(cut.find('\n'), std::string::npos) << cut;
            EXPECT_EQ(cut.find("ITK"), std::string::npos) << cut;
            EXPECT_EQ(entriesIn(dir.path()), 0u);
        }
    }
}
}  // namespace
