#include "history/sqlite_sample_table.h"

#include "config/log_categories.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace morva {

namespace {

// Rows one thinning step reads at most (a minute's rows are never split, so a step may take more).
constexpr int ThinRows = 20000;

qint64 minuteOf(qint64 t)
{
    return t - t % SqliteSampleTable::ThinnedStep;
}

} // namespace

const char* const SqliteSampleTable::Schema[] = {
    // Layout 3: the player counts. Rows only ever come in time order; thinning replaces a minute's
    // rows with one, and retention removes the oldest by time.
    ("CREATE TABLE IF NOT EXISTS samples(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, server INTEGER NOT NULL, "
     "players INTEGER NOT NULL)"),
    "CREATE INDEX IF NOT EXISTS samples_t ON samples(t)",
    "CREATE INDEX IF NOT EXISTS samples_server ON samples(server, t)",
};
const int SqliteSampleTable::SchemaStatements = int(std::size(SqliteSampleTable::Schema));

bool SqliteSampleTable::write(const QList<PlayerSample>& samples, const ServerId& serverId, QSqlError* error)
{
    if (samples.isEmpty())
        return true;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO samples(t, server, players) VALUES(?, ?, ?)"));
    for (const PlayerSample& s : samples) {
        const qint64 id = serverId(s.server);
        if (id < 0) {
            *error = QSqlError(QStringLiteral("cannot record a server"), QString(), QSqlError::StatementError);
            return false;
        }
        q.bindValue(0, s.time);
        q.bindValue(1, id);
        q.bindValue(2, s.players);
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
    }
    return true;
}

QList<PlayerSample> SqliteSampleTable::query(const SampleQuery& query)
{
    QList<PlayerSample> out;
    QString where = QStringLiteral("1");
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
    const QString sql =
        buckets ? QStringLiteral("SELECT s.name, s.endpoint, p.t - p.t % %1 AS b, max(p.players) FROM samples p "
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
        qCInfo(lcHistory) << "player samples:" << q.lastError().text();
        return out;
    }
    while (q.next())
        out.append(PlayerSample{q.value(2).toLongLong(), HistoryServer{q.value(0).toString(), q.value(1).toString()},
                                q.value(3).toInt()});
    return out;
}

qint64 SqliteSampleTable::thinnedUpTo()
{
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'samples_thinned'")) && q.next())
        return q.value(0).toLongLong();
    return 0;
}

bool SqliteSampleTable::thinStep()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT max(t) FROM samples")) || !q.next() || q.value(0).isNull())
        return false;
    const qint64 until = minuteOf(q.value(0).toLongLong() - ThinAfterSeconds);
    // Below the mark every minute holds one row already; the first row at or past it starts the step.
    q.prepare(QStringLiteral("SELECT t FROM samples WHERE t >= ? AND t < ? ORDER BY t LIMIT 1"));
    q.addBindValue(thinnedUpTo());
    q.addBindValue(until);
    if (!q.exec() || !q.next())
        return false;
    const qint64 from = minuteOf(q.value(0).toLongLong());
    q.prepare(QStringLiteral("SELECT t FROM samples WHERE t >= ? AND t < ? ORDER BY t LIMIT 1 OFFSET ?"));
    q.addBindValue(from);
    q.addBindValue(until);
    q.addBindValue(ThinRows);
    const qint64 to = q.exec() && q.next() ? std::max(minuteOf(q.value(0).toLongLong()), from + ThinnedStep) : until;
    // The minute's highest count goes in as a new row; then every row of those minutes older than
    // it goes, a row already thinned too (its count is in the new one).
    if (!q.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM samples")) || !q.next())
        return false;
    const qint64 lastId = q.value(0).toLongLong();
    q.prepare(QStringLiteral("INSERT INTO samples(t, server, players) SELECT t - t % %1 AS m, server, max(players) "
                             "FROM samples WHERE t >= ? AND t < ? GROUP BY server, m ORDER BY m")
                  .arg(ThinnedStep));
    q.addBindValue(from);
    q.addBindValue(to);
    if (!q.exec())
        return false;
    q.prepare(QStringLiteral("DELETE FROM samples WHERE t >= ? AND t < ? AND id <= ?"));
    q.addBindValue(from);
    q.addBindValue(to);
    q.addBindValue(lastId);
    if (!q.exec())
        return false;
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('samples_thinned', ?)"));
    q.addBindValue(to);
    return q.exec() && to < until;
}

qint64 SqliteSampleTable::deleteOldest(qint64 before, int count)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("DELETE FROM samples WHERE id IN (SELECT id FROM samples WHERE t < ? ORDER BY t LIMIT ?)"));
    q.addBindValue(before);
    q.addBindValue(count);
    return q.exec() ? q.numRowsAffected() : -1;
}

} // namespace morva
