/*
 * Stores, reads and thins each server's player counts for the charts. write first turns every
 * sample's server into an id through the caller's callback, then streams all rows in one COPY.
 * query adds each filter to its WHERE text and its bind list in the same order. thinStep reduces
 * at most one hour of old rows per call and keeps its progress under meta's 'samples_thinned' key,
 * so a caller repeats it while it returns true.
 */
#include "history/postgres_sample_table.h"

#include "history/postgres_copy.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace morva {

bool PostgresSampleTable::write(const QList<PlayerSample>& samples, const ServerId& serverId, QSqlError* error)
{
    // The servers' ids first: nothing else may be asked while the rows stream in.
    QList<qint64> servers;
    servers.reserve(samples.size());
    for (const PlayerSample& s : samples) {
        servers.append(serverId(s.server));
        // A single server without an id stops the whole write before any row is sent.
        if (servers.last() < 0) {
            *error = QSqlError(QStringLiteral("cannot record a server"), QString(), QSqlError::StatementError);
            return false;
        }
    }
    PostgresCopy copy(m_db, "samples(t, server, players)");
    for (qsizetype i = 0; i < samples.size(); ++i) {
        copy.field(samples[i].time);
        copy.field(servers[i]);
        copy.field(qint64(samples[i].players));
        copy.endRow();
    }
    return copy.send(error);
}

QList<PlayerSample> PostgresSampleTable::query(const SampleQuery& query, QSqlError* error)
{
    QList<PlayerSample> out;
    // Starting from TRUE lets each filter append " AND ..." without checking whether one came
    // before.
    QString where = QStringLiteral("TRUE");
    QVariantList binds;
    if (!query.server.isEmpty()) {
        where += QStringLiteral(" AND p.server IN (SELECT id FROM servers WHERE name = ?)");
        binds.append(query.server);
    }
    if (query.from > 0) {
        where += QStringLiteral(" AND p.t >= ?");
        binds.append(query.from);
    }
    if (query.to > 0) {
        where += QStringLiteral(" AND p.t <= ?");
        binds.append(query.to);
    }
    // A step groups by name: a server moved to another address keeps one line on the chart.
    const bool buckets = query.stepSeconds > 1;
    // With a step of 300, a sample at t = 1000 falls in bucket 1000 - 1000 % 300 = 900.
    // min(endpoint) picks one address for a name seen at several.
    const QString sql =
        buckets ? QStringLiteral("SELECT s.name, min(s.endpoint), p.t - p.t % %1 AS b, max(p.players) FROM samples p "
                                 "JOIN servers s ON s.id = p.server WHERE %2 GROUP BY s.name, b ORDER BY s.name, b")
                      .arg(query.stepSeconds)
                      .arg(where)
                : QStringLiteral("SELECT s.name, s.endpoint, p.t, p.players FROM samples p "
                                 "JOIN servers s ON s.id = p.server WHERE %1 ORDER BY s.name, p.t, p.id")
                      .arg(where);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        *error = q.lastError();
        return out;
    }
    while (q.next())
        out.append(PlayerSample{q.value(2).toLongLong(), HistoryServer{q.value(0).toString(), q.value(1).toString()},
                                q.value(3).toInt()});
    return out;
}

bool PostgresSampleTable::thinStep()
{
    // One hour of samples per step, from the mark below which every minute holds one row already.
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT max(t) FROM samples")) || !q.next() || q.value(0).isNull())
        return false;
    const qint64 newest = q.value(0).toLongLong();
    // until is rounded down to a minute boundary. For example, newest = 100000 gives 100000 -
    // 86400 = 13600, then 13600 - 13600 % 60 = 13560.
    const qint64 until = newest - ThinAfterSeconds - (newest - ThinAfterSeconds) % ThinnedStep;
    // With no mark yet, thinning starts from time zero.
    const qint64 mark = q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'samples_thinned'")) && q.next()
                            ? q.value(0).toLongLong()
                            : 0;
    q.prepare(QStringLiteral("SELECT min(t) FROM samples WHERE t >= ? AND t < ?"));
    q.addBindValue(mark);
    q.addBindValue(until);
    // When no sample lies between the mark and until, there is nothing to thin and the pass ends.
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return false;
    const qint64 first = q.value(0).toLongLong();
    // The range starts at the minute holding the oldest unthinned sample and ends at most 60
    // minutes later, or at until.
    const qint64 from = first - first % ThinnedStep;
    const qint64 to = std::min(until, from + 60 * ThinnedStep);
    // The minute's highest count replaces the minute's rows, at the minute's start.
    q.prepare(QStringLiteral("WITH gone AS (DELETE FROM samples WHERE t >= ? AND t < ? RETURNING t, server, players) "
                             "INSERT INTO samples(t, server, players) SELECT t - t % %1 AS m, server, max(players) "
                             "FROM gone GROUP BY server, m ORDER BY m")
                  .arg(ThinnedStep));
    q.addBindValue(from);
    q.addBindValue(to);
    if (!q.exec())
        return false;
    q.prepare(QStringLiteral("INSERT INTO meta(key, value) VALUES('samples_thinned', ?) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    q.addBindValue(QString::number(to));
    // Returns true only when the range stopped short of until. A failed mark update also returns
    // false.
    return q.exec() && to < until;
}

} // namespace morva
