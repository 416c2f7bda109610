#pragma once

#include "preprocessing/BrainParcellator.h"

#include <filesystem>
#include <string>

// "volumes.json", the regional volume summary of "brain-parcellate".
namespace Pipeline::SpatialNormalization::BrainParcellation {

// The first region of the result with this name; std::runtime_error
// "Missing parcellation result: <name>" when there is none.
const BrainParcellator::Region& findRegion(const BrainParcellator::Result& result, const std::string& name);

// The eleven lines of the summary (fixed key order, six decimals, LF endings).
std::string formatVolumeSummary(const BrainParcellator::Result& result);

// Writes the summary through a checked temporary file renamed over `path`, so
// an earlier summary is never left half overwritten. A file that cannot be
// created raises "Unable to create volume summary: <path>", a write that
// fails (a full disk) "Unable to write volume summary: <path>"; both are
// std::runtime_error.
void writeVolumeSummary(const BrainParcellator::Result& result, const std::filesystem::path& path);

}  // namespace Pipeline::SpatialNormalization::BrainParcellation
