#pragma once

#include "core/moderation_records.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace morva {

// The ban list, watchlist, exemptions and notes in the PostgreSQL store: one set for every service
// on the database. Runs on the store's connection, inside its transaction; failures fill `error`.
class PostgresModerationTable {
public:
    explicit PostgresModerationTable(QSqlDatabase& db)
        : m_db(db)
    {
    }

    // Entries replaced whole by id, changes and hits appended.
    bool write(const ModerationBatch& batch, QSqlError* error);
    QList<ModEntry> entries(ModKind kind, bool ended, int limit, QSqlError* error);
    QList<ModChange> changes(const QString& entryId, QSqlError* error);
    QList<WatchHit> hits(const QString& entryId, int limit, QSqlError* error);

private:
    QSqlDatabase& m_db;
};

} // namespace morva
