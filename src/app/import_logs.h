#pragma once

#include <QString>

namespace morva {

// "morva --import-logs [--home DIR]": the session logs of the data directory into its history,
// one progress line per file on standard error. 0 when every file was imported or had been.
int runImportLogs(int argc, char** argv, const QString& home);

} // namespace morva
