#pragma once

#include "common/RunFile.h"

#include <string>
#include <vector>

// Names of the intermediate images that the normalizers save in debug mode.
namespace DebugImagePath {

// prefix + "_" + name + ".nii". Throws std::invalid_argument when that file is
// one of `protectedPaths` (the run's input and output), which a debug image
// must never replace.
std::string make(const std::string& prefix, const std::string& name, const std::vector<std::string>& protectedPaths);

// Whether `fileName` is the name of a debug image saved under a prefix whose
// last component is `stem`: stem + "_" + one of the normalizers' image names
// ("rigid_preprocessed", "rigid", "rigid<N>", "elastic_preprocessed",
// "inverse_warped_channel_<N>") + ".nii".
bool isDebugImageName(const std::string& fileName, const std::string& stem);

// The debug images that a run saving them under `prefix` might write over one
// of `files` (what it reads, or its other outputs), each as an output of the
// run ("debug image path"), so that the same-file check refuses the run before
// anything is written. A file that is a link counts under the name it points
// to as well; an empty prefix (no debug images) gives none.
std::vector<Common::fs::RunFile> outputsOver(const std::string& prefix, const std::vector<Common::fs::RunFile>& files);

// `outputs` followed by the debug images that a run saving them under `prefix`
// might write over one of `reads` or of `outputs` (outputsOver).
std::vector<Common::fs::RunFile> withDebugImages(const std::string& prefix,
                                                 const std::vector<Common::fs::RunFile>& reads,
                                                 std::vector<Common::fs::RunFile> outputs);

}  // namespace DebugImagePath
