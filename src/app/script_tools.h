#pragma once

namespace morva {

// The command-line tools for script authors: --help-scripts, --check-script and --try-script.
// Returns the exit code, or -1 when the arguments ask for none of them.
int runScriptTool(int argc, char** argv);

} // namespace morva
