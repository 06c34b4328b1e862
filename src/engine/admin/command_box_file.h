#pragma once

#include "admin/command_box.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace morva {

class EngineCore;

// "CommandBox.txt": entry names, each followed by "{", its command lines and "}". Lines starting
// with "#" and blank lines are skipped everywhere; other lines lose spaces and control characters at
// both ends; "{" inside an entry is skipped; entries beyond 101 are dropped.
QList<TCommandBox> ParseCommandBox(const QByteArray& bytes);
// Name, "{", command lines, "}", an empty line per entry, CR LF.
QByteArray SerializeCommandBox(const QList<TCommandBox>& entries);

// Replaces the entries with the file's; a missing file gives three entries whose names read as a
// message: the path, "not exists. Commands", "wasn't loaded.". A file that exists but cannot be read
// leaves no entries and gives false, with the reason in `error` when given.
bool LoadCommandBox(QList<TCommandBox>& entries, const QString& path, QString* error = nullptr);
// False when the file cannot be written (the old file then stays as it was).
bool SaveCommandBox(const QList<TCommandBox>& entries, const QString& path);

// The same on the engine's entries and "CommandBox.txt" in the data directory (start-up, "Reload
// list", exit). A file that could not be read is said once and is not written over in that run
// (until a reload reads it).
QString CommandBoxPath(const EngineCore& engine);
void LoadCommandBox(EngineCore& engine);
bool SaveCommandBox(EngineCore& engine);

} // namespace morva
