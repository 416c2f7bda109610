#pragma once

#include <string>

namespace Common::debug {
class DebugReporter;
}

namespace Pipeline {
class ISpatialNormalizationService;
class IFileService;
struct SpatialNormalizationRequest;
}  // namespace Pipeline

namespace Pipeline::SpatialNormalization::Shared {

// Checks that the input is one volume, serves the request and saves its normalized image at the output path. With a
// reporter, the two steps are the trace stages "normalize" and "save_output"
// (detail: the output path). Kept apart so that the commands' own files need
// no image headers.
void normalizeAndSave(ISpatialNormalizationService& service, IFileService& files,
                      const SpatialNormalizationRequest& request, const std::string& outputPath,
                      Common::debug::DebugReporter* reporter);

}  // namespace Pipeline::SpatialNormalization::Shared
