// What a fleet of services needs of the PostgreSQL store beyond the history itself.
#include "history/postgres_history_store.h"

#include "history/moderation_rows.h"

#include <QSqlError>
#include <QSqlQuery>

namespace morva {

bool PostgresHistoryStore::isTransient(const QSqlError& error)
{
    // No SQLSTATE: the server never answered (refused, gone, cut off in the middle).
    const QString state = error.nativeErrorCode();
    if (state.size() != 5)
        return true;
    // Connection exceptions, insufficient resources, operator intervention (a shutdown, "the database
    // system is starting up"), system errors, and a transaction rolled back for a conflict.
    for (const char* cls : {"08", "53", "57", "58", "40"})
        if (state.startsWith(QLatin1String(cls)))
            return true;
    return false;
}

QList<ModChange> PostgresHistoryStore::moderationChangesAfter(qint64 afterId, int limit)
{
    QList<ModChange> out;
    QSqlError error;
    if (ensureConnected() && !moderation_rows::changesAfter(m_db, afterId, limit, &out, &error))
        fail(QStringLiteral("moderation changes"), error);
    return out;
}

qint64 PostgresHistoryStore::lastModerationChange()
{
    if (!ensureConnected())
        return 0;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM mod_changes"))) {
        fail(QStringLiteral("moderation changes"), q.lastError());
        return 0;
    }
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace morva
