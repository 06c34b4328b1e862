#include "history/postgres_moderation_table.h"

#include "history/postgres_text_search.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

namespace morva {

namespace {

// Lists (scope, placed) are kept as JSON arrays in text.
QString listText(const QStringList& list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

QStringList listOf(const QString& text)
{
    QStringList out;
    for (const QJsonValue v : QJsonDocument::fromJson(text.toUtf8()).array())
        out.append(v.toString());
    return out;
}

// A null string binds as NULL: every text column holds at least an empty one (and no NUL).
QVariant text(const QString& s)
{
    return PostgresTextSearch::storable(s);
}

} // namespace

bool PostgresModerationTable::write(const ModerationBatch& batch, QSqlError* error)
{
    bool ok = true;
    auto run = [&](QSqlQuery& q, const QVariantList& values) {
        if (!ok)
            return;
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i].typeId() == QMetaType::QString ? text(values[i].toString()) : values[i]);
        if (!q.exec()) {
            *error = q.lastError();
            ok = false;
        }
    };
    QSqlQuery entry(m_db);
    entry.prepare(QStringLiteral(
        "INSERT INTO mod_entries(id, kind, target, exempt_from, scope, reason, admin, origin, rank, start, ends, "
        "lifted, placed) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
        "kind = excluded.kind, target = excluded.target, exempt_from = excluded.exempt_from, scope = excluded.scope, "
        "reason = excluded.reason, admin = excluded.admin, origin = excluded.origin, rank = excluded.rank, "
        "start = excluded.start, ends = excluded.ends, lifted = excluded.lifted, placed = excluded.placed"));
    for (const ModEntry& e : batch.entries)
        run(entry, {e.id, int(e.kind), e.target, e.exemptFrom, listText(e.groups), e.reason, e.admin, e.origin, e.rank,
                    e.start, e.end, e.lifted, listText(e.placed)});
    QSqlQuery change(m_db);
    change.prepare(QStringLiteral("INSERT INTO mod_changes(entry, t, action, admin, origin, why, before_json, "
                                  "after_json) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const ModChange& c : batch.changes)
        run(change, {c.entryId, c.time, c.action, c.admin, c.origin, c.why, c.before, c.after});
    QSqlQuery hit(m_db);
    hit.prepare(QStringLiteral("INSERT INTO watch_hits(entry, t, server, player, ip, what) VALUES(?, ?, ?, ?, ?, ?)"));
    for (const WatchHit& h : batch.hits)
        run(hit, {h.entryId, h.time, h.server, h.player, h.ip, h.what});
    return ok;
}

QList<ModEntry> PostgresModerationTable::entries(ModKind kind, bool ended, int limit, QSqlError* error)
{
    QList<ModEntry> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, kind, target, exempt_from, scope, reason, admin, origin, rank, start, ends, "
                             "lifted, placed FROM mod_entries WHERE kind = ? ") +
              (ended ? QString() : QStringLiteral("AND lifted = 0 ")) +
              QStringLiteral("ORDER BY start DESC, seq DESC") +
              (limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString()));
    q.addBindValue(int(kind));
    if (!q.exec()) {
        *error = q.lastError();
        return out;
    }
    while (q.next()) {
        ModEntry e;
        e.id = q.value(0).toString();
        e.kind = ModKind(q.value(1).toInt());
        e.target = q.value(2).toString();
        e.exemptFrom = q.value(3).toString();
        e.groups = listOf(q.value(4).toString());
        e.reason = q.value(5).toString();
        e.admin = q.value(6).toString();
        e.origin = q.value(7).toString();
        e.rank = q.value(8).toInt();
        e.start = q.value(9).toLongLong();
        e.end = q.value(10).toLongLong();
        e.lifted = q.value(11).toLongLong();
        e.placed = listOf(q.value(12).toString());
        out.append(e);
    }
    return out;
}

QList<ModChange> PostgresModerationTable::changes(const QString& entryId, QSqlError* error)
{
    QList<ModChange> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, entry, t, action, admin, origin, why, before_json, after_json "
                             "FROM mod_changes WHERE entry = ? ORDER BY t, id"));
    q.addBindValue(text(entryId));
    if (!q.exec()) {
        *error = q.lastError();
        return out;
    }
    while (q.next())
        out.append(ModChange{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong(),
                             q.value(3).toString(), q.value(4).toString(), q.value(5).toString(), q.value(6).toString(),
                             q.value(7).toString(), q.value(8).toString()});
    return out;
}

QList<WatchHit> PostgresModerationTable::hits(const QString& entryId, int limit, QSqlError* error)
{
    QList<WatchHit> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT entry, t, server, player, ip, what FROM watch_hits WHERE entry = ? "
                             "ORDER BY t DESC, id DESC") +
              (limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString()));
    q.addBindValue(text(entryId));
    if (!q.exec()) {
        *error = q.lastError();
        return out;
    }
    while (q.next())
        out.append(WatchHit{q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toString(),
                            q.value(3).toString(), q.value(4).toString(), q.value(5).toString()});
    return out;
}

} // namespace morva
