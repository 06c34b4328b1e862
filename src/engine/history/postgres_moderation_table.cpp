#include "history/postgres_moderation_table.h"

#include "history/moderation_rows.h"
#include "history/postgres_text_search.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

namespace morva {

namespace {

// A null string binds as NULL: every text column holds at least an empty one (and no NUL).
QVariant text(const QString& s)
{
    return PostgresTextSearch::storable(s);
}

// The advisory locks' class for an entry running out (the two-key form, apart from the layout's lock).
constexpr int ExpiryLock = 0x4d56;

} // namespace

bool PostgresModerationTable::write(const ModerationBatch& batch, QSqlError* error)
{
    // Services saying the same entry ran out wait for each other until the first one's commit, so
    // the next sees its record and adds none.
    for (const ModChange& c : batch.changes) {
        if (c.action != moderation_rows::ExpiredAction)
            continue;
        QSqlQuery lock(m_db);
        lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(%1, hashtext(?))").arg(ExpiryLock));
        lock.addBindValue(text(c.entryId));
        if (!lock.exec()) {
            *error = lock.lastError();
            return false;
        }
    }
    return moderation_rows::write(m_db, batch, text, error);
}

QList<ModEntry> PostgresModerationTable::entries(ModKind kind, bool ended, int limit, QSqlError* error)
{
    QList<ModEntry> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + moderation_rows::EntryColumns +
              QStringLiteral(" FROM mod_entries WHERE kind = ? ") +
              (ended ? QString() : QStringLiteral("AND lifted = 0 ")) +
              QStringLiteral("ORDER BY start DESC, seq DESC") +
              (limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString()));
    q.addBindValue(int(kind));
    if (!q.exec()) {
        *error = q.lastError();
        return out;
    }
    while (q.next())
        out.append(moderation_rows::entryOf(q));
    return out;
}

QList<ModChange> PostgresModerationTable::changes(const QString& entryId, QSqlError* error)
{
    QList<ModChange> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + moderation_rows::ChangeColumns +
              QStringLiteral(" FROM mod_changes WHERE entry = ? ORDER BY t, id"));
    q.addBindValue(text(entryId));
    if (!q.exec()) {
        *error = q.lastError();
        return out;
    }
    while (q.next())
        out.append(moderation_rows::changeOf(q));
    return out;
}

QList<WatchHit> PostgresModerationTable::hits(const QString& entryId, int limit, QSqlError* error)
{
    QList<WatchHit> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + moderation_rows::HitColumns +
              QStringLiteral(" FROM watch_hits WHERE entry = ? "
                             "ORDER BY t DESC, id DESC") +
              (limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString()));
    q.addBindValue(text(entryId));
    if (!q.exec()) {
        *error = q.lastError();
        return out;
    }
    while (q.next())
        out.append(moderation_rows::hitOf(q));
    return out;
}

} // namespace morva
