#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace MetricsTest {

std::string readFile(const std::filesystem::path& path);

// A number of the data kit's truth file: under the demo case, the key, and
// within that object the sub-key when one is given.
double demoTruth(const std::string& demoCase, const std::string& key, const std::string& subKey = "");

// Column `column` of each row of a results table, by the row's file name and
// metric name ("file|metric").
std::map<std::string, std::string> resultsColumn(const std::string& table, const std::string& column);

}  // namespace MetricsTest
