#pragma once

namespace morva {

struct ProgramOptions;

// The command-line tools for the web console's accounts and tokens: --add-user, --passwd,
// --remove-user, --list-users, --totp, --add-token, --remove-token and --make-cert, as the options'
// mode says. They run without a display. Returns the exit code: 0 done, 1 with a message on
// standard error.
int runWebAccountTool(int argc, char** argv, const ProgramOptions& options);

} // namespace morva
