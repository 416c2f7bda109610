#pragma once

#include "common/FileRemovalOnSignal.h"
#include "common/ImageTypes.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace Common::fs {
// A temporary NIfTI file that this process created itself and removes when
// the holder ends. The file is made exclusively (mode 0600, never through a
// symbolic link), so a name planted in a shared temporary directory is
// skipped, not followed; an empty holder stands for no file. SIGTERM, SIGINT
// and SIGHUP remove the file too before they end the process.
class TemporaryNiftiFile {
public:
    TemporaryNiftiFile() = default;
    ~TemporaryNiftiFile();
    TemporaryNiftiFile(TemporaryNiftiFile&& other) noexcept;
    TemporaryNiftiFile& operator=(TemporaryNiftiFile&& other) noexcept;
    TemporaryNiftiFile(const TemporaryNiftiFile&) = delete;
    TemporaryNiftiFile& operator=(const TemporaryNiftiFile&) = delete;

    // A new file in the system temporary directory (TMPDIR honoured) named
    // "qorv_adni_pet_motion_" + steady-clock ticks + "_" + a process-wide
    // counter + ".nii.gz"; a name already taken moves on to the next counter.
    // A folder that cannot be used fails in one line naming the variable it
    // comes from, its value and the system's reason ("Cannot use the
    // temporary folder TMPDIR=\"/scratch\": No such file or directory"); so
    // do a file that cannot be created or written there.
    static TemporaryNiftiFile create();
    // The same with names prefix + ticks + "_" + counter + ending.
    static TemporaryNiftiFile create(const std::string& prefix, const std::string& ending);
    // The same in the given directory, with names from nextName; throws
    // std::runtime_error when 100 names in a row are taken.
    static TemporaryNiftiFile createIn(const std::filesystem::path& directory,
                                       const std::function<std::string()>& nextName);

    const std::string& path() const { return filePath; }

    // Writes the image into this very file (no second name beside it) and
    // checks, before and after, that the name still leads to the file created
    // here; throws std::runtime_error when it does not.
    void write(FloatImageConstPointer image) const;
    // Writes these bytes into the file, with the same checks.
    void write(const std::string& bytes) const;
    // Throws std::runtime_error unless the name still leads to the file
    // created here: checked again before the file is read back.
    void requireOwnFile() const;

private:
    // createIn, with the folder named as `folder` in failures.
    static TemporaryNiftiFile createNamed(const std::filesystem::path& directory,
                                          const std::function<std::string()>& nextName, const std::string& folder);
    void remove() noexcept;

    std::string filePath;
    std::string folderName;  // the folder as failures name it
    dev_t device = 0;
    ino_t inode = 0;
    FileRemovalOnSignal onSignal;
};
}  // namespace Common::fs
