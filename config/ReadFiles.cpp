/*
 * Joins the files named by the user with those named by the configuration when the object is
 * built, and later compares proposed outputs with that one list. allowOutputs turns the text from
 * refusal into a yes or no and prints it.
 */
#include "config/ReadFiles.h"

#include "common/UserMessage.h"

#include "config/ConfiguredFiles.h"

#include <iostream>
#include <utility>

namespace Pipeline {
namespace {

// The user's files stay in front of the configured ones. `named` is taken by value so that the
// constructors can move their list in.
std::vector<Common::fs::RunFile> joined(std::vector<Common::fs::RunFile> named,
                                        const std::vector<Common::fs::RunFile>& configured)
{
    named.insert(named.end(), configured.begin(), configured.end());
    return named;
}

}  // namespace

ReadFiles::ReadFiles(std::vector<Common::fs::RunFile> named, const IConfiguration& configuration,
                     const std::string& configPath)
    : all(joined(std::move(named), configuredFiles(configuration, configPath)))
{}

ReadFiles::ReadFiles(std::vector<Common::fs::RunFile> named, const std::string& configPath)
    : all(joined(std::move(named), configuredFiles(configPath)))
{}

std::string ReadFiles::refusal(const std::vector<Common::fs::RunFile>& outputs) const
{
    return Common::fs::overwriteRefusal(all, outputs);
}

bool ReadFiles::allowOutputs(const std::string& label, const std::vector<Common::fs::RunFile>& outputs) const
{
    // An empty text means no objection, so nothing is printed in that case.
    const std::string text = refusal(outputs);
    if (text.empty()) {
        return true;
    }
    std::cerr << '[' << label << "] Processing failed: " << Common::errors::escapeControlCharacters(text) << std::endl;
    return false;
}

}  // namespace Pipeline
