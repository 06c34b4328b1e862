#pragma once

namespace morva {

struct ProgramOptions;

// The command-line tools for script authors: --help-scripts, --check-script and --try-script, as the
// options' mode says. Returns the exit code.
int runScriptTool(const ProgramOptions& options);

} // namespace morva
