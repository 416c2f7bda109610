#pragma once

#include "preprocessing/PetMotionCorrectionResult.h"
#include "preprocessing/PetMotionParameters.h"

#include <string>

namespace Pipeline::Preprocessing {

// Corrects head motion between the frames of a dynamic (4-D) PET image: every
// later frame is rigidly registered to frame 0 and resampled onto its grid.
// Prints nothing and creates no directories; every failure is an exception.
class PetMotionCorrector {
public:
    // The image dimension a plain or gzip-compressed NIfTI-1/NIfTI-2 header
    // declares (1 to 7), read from its first bytes without loading the image.
    // std::runtime_error for an unreadable, short or non-NIfTI file.
    static int inspectImageDimension(const std::string& path);

    // Registers and resamples the frames of the 4-D image at `path`. The
    // corrected 4-D image and the frame mean are built only when asked for;
    // the motion rows always. std::invalid_argument for an input that is not
    // 4-D or has no frames, and, before any registration, for a series of
    // several frames that are too small to register or one of which has no
    // signal or a single value throughout. A frame whose registration fails
    // all the same ends the run with a std::runtime_error naming the frame,
    // the step and the file; the reader's exceptions pass through.
    PetMotionCorrectionResult correct(const std::string& path, bool keepCorrectedFrames, bool computeAverage) const;

    // Checked writes of the mean and of the corrected 4-D image: a failed
    // write throws and leaves no damaged file at the path.
    // std::invalid_argument when the image was not built by the run.
    static void saveAveragedImage(const PetMotionCorrectionResult& result, const std::string& path);
    static void saveCorrectedDynamicImage(const PetMotionCorrectionResult& result, const std::string& path);

    // Writes the tab-separated motion table (header "frame tx ty tz rx ry rz",
    // one row per frame). std::runtime_error when the file cannot be opened
    // or the write fails (a full disk).
    static void saveMotionParameters(const PetMotionCorrectionResult& result, const std::string& path);
};

}  // namespace Pipeline::Preprocessing
