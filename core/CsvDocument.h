#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Pipeline::Metrics::Shared {

// A small in-memory comma-separated table: one header row of column names and
// data rows of text cells, every row as wide as the header.
class CsvDocument {
public:
    CsvDocument() = default;
    explicit CsvDocument(std::vector<std::string> header);

    const std::vector<std::string>& header() const { return header_; }
    std::size_t rowCount() const { return rows_.size(); }

    // Index of the first column of that name.
    std::optional<std::size_t> findColumn(const std::string& name) const;

    // Inserts a column before `position` (at most the width); existing rows
    // get an empty cell there.
    void insertColumn(std::size_t position, const std::string& name);

    // Appends a row of empty cells and returns its index.
    std::size_t appendRow();

    void setCell(std::size_t row, std::size_t column, std::string text);
    const std::string& cell(std::size_t row, std::size_t column) const;

    // Header and rows, cells joined by commas, each row ended by "\n".
    void write(std::ostream& out) const;
    std::string toString() const;

    // A cell holding a comma, a blank, a double quote or a line break is
    // enclosed in double quotes with its quotes doubled; any other is kept.
    static std::string quoteCell(const std::string& text);

private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace Pipeline::Metrics::Shared
