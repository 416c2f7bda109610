#pragma once

#include "common/RunFile.h"

#include <cstddef>
#include <limits>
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

// The steps of a run that save debug images, which tell the images it saves.
struct Steps {
    bool rigid = false;               // one rigid alignment: RigidPreprocessed, Rigid
    int iterations = 0;               // or the iterative one, with up to this many passes after pass 0:
                                      // RigidPreprocessed, RigidPass 0 to iterations
    bool warp = false;                // the VoxelMorph warp onto the template: ElasticPreprocessed
    std::size_t inverseChannels = 0;  // the inverse warp of this many channels: ElasticPreprocessed,
                                      // InverseWarpedChannel 0 to inverseChannels - 1
};

// The steps of a run that may save any image a normalizer saves, with any
// number: where a run's own steps are not told, none is left unchecked.
inline constexpr Steps kAnyRun{true, std::numeric_limits<int>::max() - 1, true,
                               std::numeric_limits<std::size_t>::max()};

// The steps of a normalization request (SpatialNormalizationRequest) with
// these flags and its usual number of passes: the rigid alignment unless
// `manualFov` (iterative or not), then the warp unless `rigidOnly`.
Steps normalizationSteps(bool iterative, bool manualFov, bool rigidOnly);

// The image's name: its fixed name, or for a numbered one (RigidPass,
// InverseWarpedChannel) its start followed by `number`, which the others
// ignore.
std::string nameOf(Image image, std::size_t number = 0);

// prefix + "_" + nameOf(image, number) + ".nii". Throws std::invalid_argument
// when saving it would change one of `protectedPaths` (the run's input and
// output; Common::fs::movedIntoPlaceChanges), which a debug image must never
// replace.
std::string make(const std::string& prefix, Image image, std::size_t number,
                 const std::vector<std::string>& protectedPaths);

// Whether `fileName` is the name of a debug image that a run of `steps` saves
// under a prefix whose last component is `stem`: stem + "_" + the name of one
// of its images (nameOf, with one of the numbers it saves for a numbered
// one) + ".nii".
bool isDebugImageName(const std::string& fileName, const std::string& stem, const Steps& steps);

// The debug images that a run of `steps` saving them under `prefix` might
// write over a name by which one of `files` (what it reads, or its other
// outputs) is reached, each as a scratch output of the run ("debug image
// path"), so that the same-file check refuses the run before anything is
// written where the image would change what such a name leads to: for every
// name of a file, link by link (Common::fs::namesReaching), that is the name
// of one of its images, that image in the prefix's folder (a file the run
// reads that is missing there would be created); then every entry already in
// that folder under the name of one of its images (one of them may be another
// name of a file of the run, a hard link). Each image once, however many
// files share its name; an empty prefix (no debug images) gives none.
std::vector<Common::fs::RunFile> outputsOver(const std::string& prefix, const Steps& steps,
                                             const std::vector<Common::fs::RunFile>& files);

// `outputs` followed by the debug images that a run of `steps` saving them
// under `prefix` might write over one of `reads` or of `outputs`
// (outputsOver).
std::vector<Common::fs::RunFile> withDebugImages(const std::string& prefix, const Steps& steps,
                                                 const std::vector<Common::fs::RunFile>& reads,
                                                 std::vector<Common::fs::RunFile> outputs);

}  // namespace DebugImagePath
