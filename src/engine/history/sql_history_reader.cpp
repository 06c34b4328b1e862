#include "history/sql_history_reader.h"

#include "history/moderation_rows.h"
#include "history/postgres_uri.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace morva {

namespace {

// As the store keeps them: a line's id is its time shifted left by this many bits.
constexpr int LineIdShift = 22;

int readerCounter = 0;

} // namespace

SqlHistoryReader::SqlHistoryReader(Backend backend, QString where, QString instance)
    : m_backend(backend)
    , m_where(std::move(where))
    , m_instance(std::move(instance))
    , m_connection(QStringLiteral("morva-history-reader-%1").arg(++readerCounter))
{
    const auto uri = backend == Backend::Postgres ? PostgresUri::parse(m_where, nullptr) : std::nullopt;
    m_shown = uri ? uri->display() : backend == Backend::Postgres ? QStringLiteral("HistoryDatabase") : m_where;
}

std::unique_ptr<SqlHistoryReader> SqlHistoryReader::sqlite(const QString& path)
{
    return std::unique_ptr<SqlHistoryReader>(new SqlHistoryReader(Backend::Sqlite, path, {}));
}

std::unique_ptr<SqlHistoryReader> SqlHistoryReader::postgres(const QString& uri, const QString& instance)
{
    return std::unique_ptr<SqlHistoryReader>(new SqlHistoryReader(Backend::Postgres, uri, instance));
}

SqlHistoryReader::~SqlHistoryReader()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool SqlHistoryReader::failed(const QSqlQuery& q)
{
    m_error = m_shown + QStringLiteral(": ") + q.lastError().text().trimmed();
    return false;
}

bool SqlHistoryReader::open()
{
    if (m_backend == Backend::Sqlite) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        m_db.setDatabaseName(m_where);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        QString why;
        const auto uri = PostgresUri::parse(m_where, &why);
        if (!uri) {
            m_error = QStringLiteral("HistoryDatabase: ") + why;
            return false;
        }
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        m_db.setHostName(uri->host);
        m_db.setPort(uri->port);
        m_db.setDatabaseName(uri->database);
        m_db.setUserName(uri->user);
        m_db.setPassword(uri->password);
        QStringList options{
            QStringLiteral("connect_timeout=%1").arg(uri->connectTimeout > 0 ? uri->connectTimeout : 10),
            QStringLiteral("application_name=morva")};
        if (!uri->sslMode.isEmpty())
            options.append(QStringLiteral("sslmode=") + uri->sslMode);
        m_db.setConnectOptions(options.join(QLatin1Char(';')));
    }
    if (!m_db.isValid()) {
        m_error = QStringLiteral("the database driver of Qt is not installed");
        return false;
    }
    if (!m_db.open()) {
        m_error = m_shown + QStringLiteral(": ") + m_db.lastError().text().trimmed();
        return false;
    }
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT id, name, endpoint FROM servers")))
        return failed(q);
    while (q.next())
        m_servers.insert(q.value(0).toLongLong(), HistoryServer{q.value(1).toString(), q.value(2).toString()});
    // Lines from the time the history first recorded live were recorded live; those before, imported.
    QSqlQuery live(m_db);
    const QString liveSql = m_backend == Backend::Sqlite
                                ? QStringLiteral("SELECT value FROM meta WHERE key = 'live_since'")
                                : QStringLiteral("SELECT min(value::bigint) FROM meta WHERE key LIKE 'live_since/%'");
    const qint64 since = live.exec(liveSql) && live.next() ? live.value(0).toLongLong() : 0;
    m_liveFrom = since > 0 ? since : std::numeric_limits<qint64>::max();
    return true;
}

bool SqlHistoryReader::isEmpty()
{
    QSqlQuery q(m_db);
    if (m_backend == Backend::Postgres) {
        // Tables not made yet: nothing there. Else nothing of this instance.
        if (!q.exec(QStringLiteral("SELECT to_regclass('servers') IS NULL")) || !q.next())
            return false;
        if (q.value(0).toBool())
            return true;
        q.prepare(QStringLiteral("SELECT count(*) FROM servers WHERE instance = ?"));
        q.addBindValue(m_instance);
        return q.exec() && q.next() && q.value(0).toLongLong() == 0;
    }
    return q.exec(QStringLiteral("SELECT (SELECT count(*) FROM (SELECT 1 FROM lines LIMIT 1)) + "
                                 "(SELECT count(*) FROM (SELECT 1 FROM players LIMIT 1)) + "
                                 "(SELECT count(*) FROM (SELECT 1 FROM actions LIMIT 1)) + "
                                 "(SELECT count(*) FROM (SELECT 1 FROM mod_entries LIMIT 1))")) &&
           q.next() && q.value(0).toInt() == 0;
}

HistoryServer SqlHistoryReader::server(qint64 id)
{
    return m_servers.value(id, HistoryServer{QStringLiteral("unknown"), QStringLiteral("unknown")});
}

bool SqlHistoryReader::next(HistoryChunk& out, int limit)
{
    out = HistoryChunk();
    m_error.clear();
    while (m_stage != Stage::Done) {
        bool more = false;
        switch (m_stage) {
        case Stage::ImportedLines:
            more = lines(out, limit, false);
            break;
        case Stage::LiveLines:
            more = lines(out, limit, true);
            break;
        case Stage::Players:
            more = players(out, limit);
            break;
        case Stage::Actions:
            more = actions(out, limit);
            break;
        case Stage::Commands:
            more = commands(out, limit);
            break;
        case Stage::Entries:
            more = entries(out, limit);
            break;
        case Stage::Changes:
            more = changes(out, limit);
            break;
        case Stage::Hits:
            more = hits(out, limit);
            break;
        case Stage::Imports:
            more = imports(out, limit);
            break;
        case Stage::Done:
            break;
        }
        if (!m_error.isEmpty())
            return false;
        if (more)
            return true;
        m_stage = Stage(int(m_stage) + 1);
        m_after = -1;
    }
    return false;
}

bool SqlHistoryReader::readAfter(const char* table, const char* key, const QString& columns, int limit,
                                 const std::function<void(const QSqlQuery&)>& take)
{
    // A stage's rows by its key, after the last one read; the key is the first column.
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 > ? ORDER BY %1 LIMIT ?")
                  .arg(QLatin1String(key), columns, QLatin1String(table)));
    q.addBindValue(m_after);
    q.addBindValue(limit);
    if (!q.exec())
        return failed(q);
    bool any = false;
    while (q.next()) {
        m_after = q.value(0).toLongLong();
        take(q);
        any = true;
    }
    return any;
}

bool SqlHistoryReader::lines(HistoryChunk& out, int limit, bool live)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // A line's time: its own column in PostgreSQL, the id's high bits in SQLite.
    const QString t =
        m_backend == Backend::Sqlite ? QStringLiteral("(id >> %1)").arg(LineIdShift) : QStringLiteral("t");
    q.prepare(QStringLiteral("SELECT id, server, kind, text, %1 FROM lines WHERE id > ? AND %1 >= ? AND %1 < ? "
                             "ORDER BY id LIMIT ?")
                  .arg(t));
    q.addBindValue(m_after);
    q.addBindValue(live ? m_liveFrom : qint64(0));
    q.addBindValue(live ? std::numeric_limits<qint64>::max() : m_liveFrom);
    q.addBindValue(limit);
    if (!q.exec())
        return failed(q);
    out.batch.imported = !live;
    while (q.next()) {
        m_after = q.value(0).toLongLong();
        out.batch.lines.append(LineRecord{q.value(4).toLongLong(), server(q.value(1).toLongLong()),
                                          LineKind(q.value(2).toInt()), q.value(3).toString()});
    }
    return !out.batch.lines.isEmpty();
}

bool SqlHistoryReader::players(HistoryChunk& out, int limit)
{
    // A store counts a first sighting as one session and each join after it as one more: the record
    // comes back as its first sighting, one join per further session and its last sighting.
    return readAfter("players", "id", "name, ip, server, first_seen, last_seen, sessions", limit,
                     [&](const QSqlQuery& q) {
                         const HistoryServer s = server(q.value(3).toLongLong());
                         const QString name = q.value(1).toString();
                         const QString ip = q.value(2).toString();
                         const qint64 first = q.value(4).toLongLong();
                         const qint64 last = q.value(5).toLongLong();
                         out.batch.players.append(PlayerSighting{first, s, name, ip, false});
                         for (qint64 i = 1; i < q.value(6).toLongLong(); ++i)
                             out.batch.players.append(PlayerSighting{last, s, name, ip, true});
                         if (last != first)
                             out.batch.players.append(PlayerSighting{last, s, name, ip, false});
                     });
}

bool SqlHistoryReader::actions(HistoryChunk& out, int limit)
{
    return readAfter("actions", "id", "t, server, origin, line", limit, [&](const QSqlQuery& q) {
        out.batch.actions.append(ActionRecord{q.value(1).toLongLong(), server(q.value(2).toLongLong()),
                                              q.value(3).toString(), q.value(4).toString()});
    });
}

bool SqlHistoryReader::commands(HistoryChunk& out, int limit)
{
    return readAfter("commands", "id", "tab, line", limit, [&](const QSqlQuery& q) {
        out.batch.commands.append(CommandRecord{q.value(1).toString(), q.value(2).toString()});
    });
}

bool SqlHistoryReader::entries(HistoryChunk& out, int limit)
{
    return readAfter("mod_entries", "seq", moderation_rows::EntryColumns, limit,
                     [&](const QSqlQuery& q) { out.moderation.entries.append(moderation_rows::entryOf(q, 1)); });
}

bool SqlHistoryReader::changes(HistoryChunk& out, int limit)
{
    return readAfter("mod_changes", "id", moderation_rows::ChangeColumns, limit, [&](const QSqlQuery& q) {
        // The first column is read again as the change's: the target store gives its own ids.
        ModChange c = moderation_rows::changeOf(q, 1);
        c.id = 0;
        out.moderation.changes.append(c);
    });
}

bool SqlHistoryReader::hits(HistoryChunk& out, int limit)
{
    return readAfter("watch_hits", "id", moderation_rows::HitColumns, limit,
                     [&](const QSqlQuery& q) { out.moderation.hits.append(moderation_rows::hitOf(q, 1)); });
}

bool SqlHistoryReader::imports(HistoryChunk& out, int limit)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // Few: read at once.
    if (m_after >= 0)
        return false;
    m_after = 0;
    Q_UNUSED(limit)
    if (!q.exec(QStringLiteral("SELECT DISTINCT key FROM imports ORDER BY key")))
        return failed(q);
    while (q.next())
        out.imports.append(q.value(0).toString());
    return !out.imports.isEmpty();
}

} // namespace morva
