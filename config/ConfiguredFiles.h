#pragma once

#include "common/RunFile.h"

#include <string>
#include <vector>

class IConfiguration;

namespace Pipeline {

// The files a run reads because its configuration names them: the
// configuration file loaded for `configPath` ("configuration path") and every
// model, template, mask and fill-states map the settings in force name, each
// in the words of its key ("templates.padded path"), resolved as the run
// resolves them. No output may replace one of them: a configured file beside
// the executable serves every later run, and a file a run reads back after
// writing it would give a wrong answer.
std::vector<Common::fs::RunFile> configuredFiles(const IConfiguration& configuration, const std::string& configPath);

// The same for a run that checks its outputs before it loads its
// configuration: the configuration is read here as the run will load it
// (built-in settings when the file cannot be used), without a word; the run's
// own loading reports the outcome.
std::vector<Common::fs::RunFile> configuredFiles(const std::string& configPath);

}  // namespace Pipeline
