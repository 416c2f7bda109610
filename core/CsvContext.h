#pragma once

#include "core/CsvDocument.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Pipeline::Metrics::Shared {

// The results table "results.csv" of one batch, kept whole in memory and
// rewritten whole after each input that had results. Move-only.
struct CsvContext {
    std::filesystem::path csvPath;
    std::unique_ptr<CsvDocument> document;
    bool headerWritten = false;
    // The columns between "Metric" and "SUVr", in ascending byte-wise order.
    std::vector<std::string> extraColumns;
    std::size_t nextRow = 0;
};

}  // namespace Pipeline::Metrics::Shared
