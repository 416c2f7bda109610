#pragma once

#include "common/RunFile.h"

#include <string>
#include <vector>

class IConfiguration;

namespace Pipeline {

// Every file a run reads, which no file it writes may replace: the files its
// user names (the input image, masks and templates given on the command line,
// the --config name) and the files its configuration names (configuredFiles:
// the configuration file loaded and every model, template, mask and
// fill-states map of the settings in force). The two are only ever made
// together, so no command can check its outputs against the first alone.
class ReadFiles {
public:
    // For a run whose configuration is loaded (`configuration`, from `configPath`).
    ReadFiles(std::vector<Common::fs::RunFile> named, const IConfiguration& configuration,
              const std::string& configPath);
    // For a run that checks its outputs before it loads its configuration, or
    // loads none: the configuration is read here, silently, as a run given
    // `configPath` would load it.
    ReadFiles(std::vector<Common::fs::RunFile> named, const std::string& configPath);

    const std::vector<Common::fs::RunFile>& files() const { return all; }

    // Empty when every output names a file of its own that the writer can
    // write; otherwise the refusal of the first that does not
    // (Common::fs::overwriteRefusal): "The <role> must differ from the
    // <other role>: <path>".
    std::string refusal(const std::vector<Common::fs::RunFile>& outputs) const;

    // Whether the run may write `outputs`: false, after "[" + label +
    // "] Processing failed: " and the refusal on standard error, when one of
    // them would replace a file the run reads or another of its outputs, or
    // has a name the writer cannot take. Meant to run before anything is
    // read or written.
    bool allowOutputs(const std::string& label, const std::vector<Common::fs::RunFile>& outputs) const;

private:
    std::vector<Common::fs::RunFile> all;
};

}  // namespace Pipeline
