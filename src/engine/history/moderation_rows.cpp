/*
 * Turns moderation entries, changes and watch hits into SQL rows and back, in the same way for
 * every store. Lists are stored as compact JSON array text. The readers take values by position
 * from a given column on, in the order of the Columns strings. write() runs three prepared
 * statements in turn (an upsert of entries by id, then appended changes and watch hits) and stops
 * after the first failure.
 */
#include "history/moderation_rows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace morva::moderation_rows {

QString listText(const QStringList& list)
{
    // For example {"a","b"} gives ["a","b"].
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

QStringList listOf(const QString& text)
{
    QStringList out;
    // Text that is not a JSON array gives an empty list, and a non-string element becomes an empty
    // string.
    for (const QJsonValue v : QJsonDocument::fromJson(text.toUtf8()).array())
        out.append(v.toString());
    return out;
}

ModEntry entryOf(const QSqlQuery& q, int first)
{
    // Column first + i, so one query can hold other columns before these, e.g. with first = 4 the
    // id is column 4.
    const auto at = [&](int i) { return q.value(first + i); };
    ModEntry e;
    e.id = at(0).toString();
    e.kind = ModKind(at(1).toInt());
    e.target = at(2).toString();
    e.exemptFrom = at(3).toString();
    e.groups = listOf(at(4).toString());
    e.reason = at(5).toString();
    e.admin = at(6).toString();
    e.origin = at(7).toString();
    e.rank = at(8).toInt();
    e.start = at(9).toLongLong();
    // The column is named ends, not end.
    e.end = at(10).toLongLong();
    e.lifted = at(11).toLongLong();
    e.placed = listOf(at(12).toString());
    return e;
}

ModChange changeOf(const QSqlQuery& q, int first)
{
    const auto at = [&](int i) { return q.value(first + i); };
    // Positional: the order of ModChange's fields has to match ChangeColumns.
    return ModChange{at(0).toLongLong(), at(1).toString(), at(2).toLongLong(), at(3).toString(), at(4).toString(),
                     at(5).toString(),   at(6).toString(), at(7).toString(),   at(8).toString()};
}

WatchHit hitOf(const QSqlQuery& q, int first)
{
    const auto at = [&](int i) { return q.value(first + i); };
    return WatchHit{at(0).toString(), at(1).toLongLong(), at(2).toString(),
                    at(3).toString(), at(4).toString(),   at(5).toString()};
}

bool changesAfter(QSqlDatabase& db, qint64 afterId, int limit, QList<ModChange>* out, QSqlError* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Ascending ids strictly above afterId, so the last id returned can be passed as the next
    // afterId.
    q.prepare(QStringLiteral("SELECT ") + ChangeColumns +
              QStringLiteral(" FROM mod_changes WHERE id > ? ORDER BY id LIMIT ?"));
    q.addBindValue(afterId);
    q.addBindValue(limit);
    if (!q.exec()) {
        *error = q.lastError();
        return false;
    }
    while (q.next())
        out->append(changeOf(q));
    return true;
}

bool write(QSqlDatabase& db, const ModerationBatch& batch, const std::function<QVariant(const QString&)>& text,
           QSqlError* error)
{
    bool ok = true;
    // Binds by position, passes string values through text(), and skips every statement once one
    // has failed.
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
    QSqlQuery entry(db);
    entry.prepare(QStringLiteral(
        "INSERT INTO mod_entries(id, kind, target, exempt_from, scope, reason, admin, origin, rank, start, ends, "
        "lifted, placed) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
        "kind = excluded.kind, target = excluded.target, exempt_from = excluded.exempt_from, scope = excluded.scope, "
        "reason = excluded.reason, admin = excluded.admin, origin = excluded.origin, rank = excluded.rank, "
        "start = excluded.start, ends = excluded.ends, lifted = excluded.lifted, placed = excluded.placed"));
    // Every column except id is overwritten, so an entry in a batch replaces the stored row whole.
    for (const ModEntry& e : batch.entries)
        run(entry, {e.id, int(e.kind), e.target, e.exemptFrom, listText(e.groups), e.reason, e.admin, e.origin, e.rank,
                    e.start, e.end, e.lifted, listText(e.placed)});
    QSqlQuery change(db);
    change.prepare(QStringLiteral("INSERT INTO mod_changes(entry, t, action, admin, origin, why, before_json, "
                                  "after_json) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"));
    // Every service of a fleet sees a timed entry run out and says so: the first one said is kept.
    QSqlQuery expired(db);
    expired.prepare(QStringLiteral("INSERT INTO mod_changes(entry, t, action, admin, origin, why, before_json, "
                                   "after_json) SELECT ?, CAST(? AS BIGINT), ?, ?, ?, ?, ?, ? WHERE NOT EXISTS "
                                   "(SELECT 1 FROM mod_changes WHERE entry = ? AND action = ?)"));
    // An expired change binds entryId and action twice: the second pair feeds the NOT EXISTS
    // check, so a repeated expiry for the same entry inserts nothing and is not an error.
    for (const ModChange& c : batch.changes) {
        if (c.action == ExpiredAction)
            run(expired,
                {c.entryId, c.time, c.action, c.admin, c.origin, c.why, c.before, c.after, c.entryId, c.action});
        else
            run(change, {c.entryId, c.time, c.action, c.admin, c.origin, c.why, c.before, c.after});
    }
    QSqlQuery hit(db);
    hit.prepare(QStringLiteral("INSERT INTO watch_hits(entry, t, server, player, ip, what) VALUES(?, ?, ?, ?, ?, ?)"));
    // Hits are always appended, with no check for duplicates.
    for (const WatchHit& h : batch.hits)
        run(hit, {h.entryId, h.time, h.server, h.player, h.ip, h.what});
    return ok;
}

} // namespace morva::moderation_rows
