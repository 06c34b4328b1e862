#pragma once

#include <QDate>
#include <QString>

namespace morva {

class Prompter;
struct TConfigGlobal;

// First start after an update replaced the executable: when "<executable>_old" exists, shows the
// whole "changes.txt" of the executable's folder (when there is one) and deletes the old file.
// True when an old executable was found.
bool afterUpdateStartup(const QString& executablePath, Prompter& prompter);

// Whether the start-up check is due: AutoUpdate on and today at least 30 (UpdateFrequency 0),
// 7 (1) or 1 (2) calendar days after LastUpdate. Other frequencies never fall due; a LastUpdate that
// could not be read is long past.
bool updateDue(const TConfigGlobal& config, QDate today);

} // namespace morva
