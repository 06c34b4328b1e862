#pragma once

#include <QString>

namespace morva {

class EngineCore;

// "morva.ini" in the data directory.
QString ConfigPath(const EngineCore& engine);

// Builds the global settings, the IRC settings and every tab with its server, events, script timers and
// automatic messages from the file, connects the tabs marked for it, selects the stored tab, then
// reads the favourites and the bot and map name lists. A missing file is a first start. Loading
// never stops on a bad value; passwords that cannot be decrypted read as empty and are reported once.
// Expects an empty server table: tab n of the file becomes server n.
void LoadConfig(EngineCore& engine, const QString& path);

// What the history is kept in, read at start before the rest of the file: the PostgreSQL URI with
// its password (empty: the local SQLite file) and this service's instance name (empty: the host's).
struct HistoryStoreSettings {
    QString database;
    QString instance;
};
HistoryStoreSettings ReadHistoryStoreSettings(const QString& path);

// Writes the whole state (known keys in their order, unknown [ADMIN]/[IRC] keys and other sections
// kept, per-tab sections rewritten). The file is replaced atomically; on failure the user is told,
// the old file stays, and the result is false.
bool SaveConfig(EngineCore& engine, const QString& path);

} // namespace morva
