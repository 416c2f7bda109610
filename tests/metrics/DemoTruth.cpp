/*
 * Reads the two kinds of file the demo tests compare: numbers from the kit's truth file, found by
 * plain text search, and one column of a comma-separated results table, keyed by file and metric.
 */
#include "metrics/DemoTruth.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace MetricsTest {
namespace {

std::vector<std::string> splitRow(const std::string& line)
{
    std::vector<std::string> cells;
    std::istringstream row(line);
    std::string cell;
    while (std::getline(row, cell, ',')) {
        cells.push_back(cell);
    }
    return cells;
}

}  // namespace

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double demoTruth(const std::string& demoCase, const std::string& key, const std::string& subKey)
{
    const std::string truth = readFile(std::filesystem::path(RIDIZOVE_RUNTIME_DIR) / "demo/truth.json");
    // The search for the key starts at the case's name, so the same key under an earlier case is
    // passed over.
    auto at = truth.find("\"" + key + "\"", truth.find("\"" + demoCase + "\""));
    if (!subKey.empty()) {
        at = truth.find("\"" + subKey + "\"", at);
    }
    return std::stod(truth.substr(truth.find(':', at) + 1));
}

std::map<std::string, std::string> resultsColumn(const std::string& table, const std::string& column)
{
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);
    const auto header = splitRow(line);
    std::size_t index = 0;
    // A column missing from the header leaves index at header.size(), and at() below then throws
    // for a row of the header's length.
    while (index < header.size() && header[index] != column) {
        ++index;
    }
    std::map<std::string, std::string> values;
    while (std::getline(lines, line)) {
        const auto cells = splitRow(line);
        values[cells.at(0) + "|" + cells.at(1)] = cells.at(index);
    }
    return values;
}

}  // namespace MetricsTest
