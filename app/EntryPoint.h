#pragma once

namespace Pipeline {

// The whole program behind main: builds the parser tree of every module,
// parses the command line, dispatches one subcommand and returns its exit code.
int runMain(int argc, char** argv);

}  // namespace Pipeline
