#pragma once

#include "common/RunFile.h"

#include <cstddef>
#include <string>
#include <vector>

// Names of the intermediate images that the normalizers save in debug mode.
namespace DebugImagePath {

// Every image a normalizer saves in debug mode. The writers name their images
// through this list only (make), and the check of a run's files before it
// starts knows every entry (isDebugImageName), so no debug image can be
// written under a name the check does not foresee.
enum class Image {
    RigidPreprocessed,     // "rigid_preprocessed": the rigid model's input
    Rigid,                 // "rigid": the aligned image
    RigidPass,             // "rigid<N>": the image after pass N of the iterative alignment
    ElasticPreprocessed,   // "elastic_preprocessed": the VoxelMorph model's input
    InverseWarpedChannel,  // "inverse_warped_channel_<N>": template channel N warped onto the image
    Count                  // not an image: the number of them
};

// The image's name: its fixed name, or for a numbered one (RigidPass,
// InverseWarpedChannel) its start followed by `number`, which the others
// ignore.
std::string nameOf(Image image, std::size_t number = 0);

// prefix + "_" + nameOf(image, number) + ".nii". Throws std::invalid_argument
// when that file is one of `protectedPaths` (the run's input and output),
// which a debug image must never replace.
std::string make(const std::string& prefix, Image image, std::size_t number,
                 const std::vector<std::string>& protectedPaths);

// Whether `fileName` is the name of a debug image saved under a prefix whose
// last component is `stem`: stem + "_" + the name of one of the images above,
// with any number for a numbered one, + ".nii".
bool isDebugImageName(const std::string& fileName, const std::string& stem);

// The debug images that a run saving them under `prefix` might write over a
// name by which one of `files` (what it reads, or its other outputs) is
// reached, each as an output of the run ("debug image path"), so that the
// same-file check refuses the run before anything is written: for every name
// of a file, link by link (Common::fs::namesReaching), that is a debug image's
// name, that image in the prefix's folder; then every file already in that
// folder under a debug image's name (one of them may be another name of a
// file of the run, a hard link). Each image once, however many files share
// its name; an empty prefix (no debug images) gives none.
std::vector<Common::fs::RunFile> outputsOver(const std::string& prefix, const std::vector<Common::fs::RunFile>& files);

// `outputs` followed by the debug images that a run saving them under `prefix`
// might write over one of `reads` or of `outputs` (outputsOver).
std::vector<Common::fs::RunFile> withDebugImages(const std::string& prefix,
                                                 const std::vector<Common::fs::RunFile>& reads,
                                                 std::vector<Common::fs::RunFile> outputs);

}  // namespace DebugImagePath
