/*
 * Keeps a table as a header and rows of raw text cells and turns it into comma-separated text;
 * quoting happens only on output. Inserting a column widens the header and the rows together, and
 * a new row takes the header's current width. A column index from findColumn therefore fits every
 * row, until a later insertion at or before it shifts the column right.
 */
#include "core/CsvDocument.h"

#include <sstream>
#include <stdexcept>

namespace Pipeline::Metrics::Shared {

namespace {

void writeRow(std::ostream& out, const std::vector<std::string>& cells)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            out << ',';
        }
        out << CsvDocument::quoteCell(cells[i]);
    }
    out << '\n';
}

}  // namespace

CsvDocument::CsvDocument(std::vector<std::string> header) : header_(std::move(header)) {}

std::optional<std::size_t> CsvDocument::findColumn(const std::string& name) const
{
    for (std::size_t i = 0; i < header_.size(); ++i) {
        if (header_[i] == name) {
            return i;
        }
    }
    return std::nullopt;
}

void CsvDocument::insertColumn(std::size_t position, const std::string& name)
{
    // A position equal to the width passes and adds the column at the right end.
    if (position > header_.size()) {
        throw std::out_of_range("CSV column position out of range");
    }
    header_.insert(header_.begin() + static_cast<std::ptrdiff_t>(position), name);
    // With header A,C and row 1,3, inserting B at 1 gives A,B,C and 1,,3.
    for (auto& row : rows_) {
        row.insert(row.begin() + static_cast<std::ptrdiff_t>(position), std::string());
    }
}

std::size_t CsvDocument::appendRow()
{
    rows_.emplace_back(header_.size());
    return rows_.size() - 1;
}

void CsvDocument::setCell(std::size_t row, std::size_t column, std::string text)
{
    // at() raises std::out_of_range for a row not yet appended or a column beyond the width.
    rows_.at(row).at(column) = std::move(text);
}

const std::string& CsvDocument::cell(std::size_t row, std::size_t column) const
{
    return rows_.at(row).at(column);
}

void CsvDocument::write(std::ostream& out) const
{
    writeRow(out, header_);
    for (const auto& row : rows_) {
        writeRow(out, row);
    }
}

std::string CsvDocument::toString() const
{
    std::ostringstream out;
    write(out);
    return out.str();
}

std::string CsvDocument::quoteCell(const std::string& text)
{
    if (text.find_first_of(", \"\n\r") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        // The cell a"b comes out as "a""b".
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

}  // namespace Pipeline::Metrics::Shared
