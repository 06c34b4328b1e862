/*
 * Keeps a service's history in PostgreSQL through Qt's QPSQL driver, under a connection name of
 * its own. open() connects and lays out the tables once, under an advisory lock shared by every
 * service. write() puts each batch in one transaction: lines and actions are streamed with COPY,
 * and players are merged with an UPDATE followed by an INSERT. Every read calls ensureConnected
 * first, and that reopens the connection after any failure recorded by fail. Server ids are cached
 * per name and endpoint, and the live-since time per instance. Both caches are dropped on close
 * and after a failed transaction, because their values may never have been committed. Pruning runs
 * in steps, each its own transaction, first by age and then by the size cap.
 */
#include "history/postgres_history_store.h"

#include "config/log_categories.h"
#include "history/postgres_copy.h"
#include "history/postgres_moderation_table.h"
#include "history/postgres_sample_table.h"
#include "history/postgres_text_search.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <limits>

namespace morva {

namespace {

// Shared by stores and probes alike, so every connection name registered with QSqlDatabase is
// distinct within the process; the pre-increment makes the first name end in 1.
std::atomic<int> connectionCounter{0};

// Seconds, passed as libpq's connect_timeout whenever the URI gives none or a value of zero or
// less.
constexpr int DefaultConnectTimeout = 10;
// Serialises creating and upgrading the layout between services starting at once.
constexpr qint64 SchemaLock = 0x4d4f525641; // "MORVA"

// Run in this order by createSchema, inside the one transaction that also records the layout
// version: each table comes before its indexes, so a failure anywhere rolls back the whole layout.
const char* const Schema[] = {
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    // A server is a name at an address as one instance knows it: the same game server watched by two
    // services is two rows, and every record through it names the instance that saw it.
    "CREATE TABLE servers(id BIGSERIAL PRIMARY KEY, instance TEXT NOT NULL, name TEXT NOT NULL, "
    "endpoint TEXT NOT NULL, UNIQUE(instance, name, endpoint))",
    "CREATE INDEX servers_name ON servers(name)",
    // The words are MORVA's own split of the text (see PostgresTextSearch), indexed by GIN.
    "CREATE TABLE lines(id BIGSERIAL PRIMARY KEY, t BIGINT NOT NULL, server BIGINT NOT NULL, "
    "kind SMALLINT NOT NULL, text TEXT NOT NULL, words TSVECTOR NOT NULL)",
    "CREATE INDEX lines_words ON lines USING GIN(words)",
    // Newest first overall (a common word walks this backwards and stops at the limit), per server
    // (context, one server's search).
    "CREATE INDEX lines_t ON lines(t, id)",
    "CREATE INDEX lines_server_t ON lines(server, t, id)",
    "CREATE TABLE players(id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL, key TEXT NOT NULL, ip TEXT NOT NULL, "
    "server BIGINT NOT NULL, first_seen BIGINT NOT NULL, last_seen BIGINT NOT NULL, sessions BIGINT NOT NULL, "
    "UNIQUE(name, ip, server))",
    "CREATE INDEX players_key ON players(key text_pattern_ops)",
    "CREATE INDEX players_ip ON players(ip)",
    "CREATE INDEX players_seen ON players(last_seen)",
    "CREATE TABLE actions(id BIGSERIAL PRIMARY KEY, t BIGINT NOT NULL, server BIGINT NOT NULL, "
    "origin TEXT NOT NULL, line TEXT NOT NULL)",
    "CREATE INDEX actions_t ON actions(t, id)",
    // Command lines and imported logs belong to the instance whose data directory they come from.
    "CREATE TABLE commands(id BIGSERIAL PRIMARY KEY, instance TEXT NOT NULL, tab TEXT NOT NULL, line TEXT NOT NULL)",
    "CREATE INDEX commands_tab ON commands(instance, tab, id)",
    "CREATE TABLE imports(instance TEXT NOT NULL, key TEXT NOT NULL, t BIGINT NOT NULL, PRIMARY KEY(instance, key))",
    "CREATE TABLE samples(id BIGSERIAL PRIMARY KEY, t BIGINT NOT NULL, server BIGINT NOT NULL, "
    "players INTEGER NOT NULL)",
    "CREATE INDEX samples_t ON samples(t)",
    "CREATE INDEX samples_server ON samples(server, t)",
    // The moderation records, one set for the fleet; lists (scope, placed) are JSON arrays as text.
    "CREATE TABLE mod_entries(seq BIGSERIAL PRIMARY KEY, id TEXT NOT NULL UNIQUE, kind INTEGER NOT NULL, "
    "target TEXT NOT NULL, exempt_from TEXT NOT NULL, scope TEXT NOT NULL, reason TEXT NOT NULL, "
    "admin TEXT NOT NULL, origin TEXT NOT NULL, rank INTEGER NOT NULL, start BIGINT NOT NULL, ends BIGINT NOT NULL, "
    "lifted BIGINT NOT NULL, placed TEXT NOT NULL)",
    "CREATE INDEX mod_entries_in_force ON mod_entries(kind, lifted, start)",
    "CREATE INDEX mod_entries_kind ON mod_entries(kind, start)",
    "CREATE TABLE mod_changes(id BIGSERIAL PRIMARY KEY, entry TEXT NOT NULL, t BIGINT NOT NULL, "
    "action TEXT NOT NULL, admin TEXT NOT NULL, origin TEXT NOT NULL, why TEXT NOT NULL, before_json TEXT NOT NULL, "
    "after_json TEXT NOT NULL)",
    "CREATE INDEX mod_changes_entry ON mod_changes(entry, t)",
    "CREATE TABLE watch_hits(id BIGSERIAL PRIMARY KEY, entry TEXT NOT NULL, t BIGINT NOT NULL, server TEXT NOT NULL, "
    "player TEXT NOT NULL, ip TEXT NOT NULL, what TEXT NOT NULL)",
    "CREATE INDEX watch_hits_entry ON watch_hits(entry, t)",
    "CREATE INDEX watch_hits_t ON watch_hits(t)",
};

// The tables whose rows count towards the size cap.
const char* const SizedTables[] = {"lines",   "players",     "actions",     "commands",  "samples",
                                   "servers", "mod_entries", "mod_changes", "watch_hits"};

// A null string binds as NULL: every text column holds at least an empty one (and no NUL).
QVariant text(const QString& s)
{
    // Every text value bound by this file passes through here, so the NOT NULL text columns never
    // receive a null QString.
    return PostgresTextSearch::storable(s);
}

// A ban-name pattern ('*', '?') as a LIKE pattern over lower-case names, '\' escaping.
QString likeOf(const QString& pattern)
{
    // Example: "Ab*_?" lowers to "ab*_?" and becomes "ab%\__". The '*' turns into '%', the literal
    // '_' is escaped, and the '?' becomes a bare '_'. This matches players() saying ESCAPE '\' and
    // comparing against the lower-cased key column.
    QString out;
    // Lower-casing the pattern here is what makes the match ignore case, because writePlayers
    // stores key as the name lower-cased.
    for (const QChar c : pattern.toLower()) {
        if (c == QLatin1Char('*'))
            out += QLatin1Char('%');
        else if (c == QLatin1Char('?'))
            out += QLatin1Char('_');
        else if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out;
}

// Applies a parsed URI to a QSqlDatabase that has not been opened yet; both connect() and probe()
// call it, so the two reach the server the same way.
void configure(QSqlDatabase& db, const PostgresUri& u)
{
    db.setHostName(u.host);
    db.setPort(u.port);
    db.setDatabaseName(u.database);
    db.setUserName(u.user);
    db.setPassword(u.password);
    // The QPSQL driver takes libpq options as key=value pairs joined by ';'. application_name lets
    // the server's activity views show these sessions.
    QStringList options{
        QStringLiteral("connect_timeout=%1").arg(u.connectTimeout > 0 ? u.connectTimeout : DefaultConnectTimeout),
        QStringLiteral("application_name=morva")};
    // With no sslmode given, the option is left out and libpq's own default applies.
    if (!u.sslMode.isEmpty())
        options.append(QStringLiteral("sslmode=") + u.sslMode);
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

// Reported when addDatabase returns an invalid handle, which happens when the QPSQL plugin cannot
// be loaded.
const QString DriverMissing = QStringLiteral("the PostgreSQL driver of Qt is not installed (libqt6sql6-psql)");

} // namespace

// A blank instance falls back to the host name (see defaultInstance). The instance tags the
// servers, commands, imports and live-since rows this store writes and reads.
PostgresHistoryStore::PostgresHistoryStore(QString uri, QString instance)
    : m_uri(std::move(uri))
    , m_instance(instance.trimmed().isEmpty() ? defaultInstance() : instance.trimmed())
    , m_connection(QStringLiteral("morva-history-pg-%1").arg(++connectionCounter))
{
}

// Closing also removes the named connection from Qt's registry, so a new store can never collide
// with a stale one.
PostgresHistoryStore::~PostgresHistoryStore()
{
    close();
}

// "morva" is used only when the host reports an empty name; two such hosts would then share one
// instance's rows.
QString PostgresHistoryStore::defaultInstance()
{
    const QString host = QSysInfo::machineHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("morva") : host;
}

// m_db is reset before removeDatabase so that this store holds no QSqlDatabase copy when Qt drops
// the connection. Clearing the server cache and the live-since time means a later connect reads
// them again from the database.
void PostgresHistoryStore::close()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_servers.clear();
    // -1 means "not yet read": liveSince() queries the meta row on its next call.
    m_liveSince = -1;
}

// This is the single path by which a query error is recorded. It keeps the message and whether the
// error is transient, and it forces a reconnect, which in turn empties the caches through close().
void PostgresHistoryStore::fail(const QString& what, const QSqlError& error)
{
    m_error = what + QStringLiteral(": ") + error.text().simplified();
    m_transient = isTransient(error);
    // A lost connection is opened again before the next use.
    m_reconnect = true;
    qCInfo(lcHistory) << m_error;
}

// Runs a statement with no bound values or rows; on error it records the failure under "history"
// and returns false.
bool PostgresHistoryStore::exec(const QString& sql)
{
    QSqlQuery q(m_db);
    if (q.exec(sql))
        return true;
    fail(QStringLiteral("history"), q.lastError());
    return false;
}

// Returns an empty string when the URI parses, a connection opens and SELECT 1 runs, and otherwise
// the reason. A probe connection defaults to a 5-second timeout, shorter than the store's default
// of 10.
QString PostgresHistoryStore::probe(const QString& uri)
{
    QString why;
    std::optional<PostgresUri> u = PostgresUri::parse(uri, &why);
    if (!u)
        return why;
    if (u->connectTimeout <= 0)
        u->connectTimeout = 5;
    // A probe gets its own connection name so that it never disturbs a store's open connection.
    const QString name = QStringLiteral("morva-probe-%1").arg(++connectionCounter);
    {
        // The inner block ends the QSqlDatabase and QSqlQuery objects before removeDatabase,
        // because Qt warns about, and does not cleanly remove, a connection that is still
        // referenced.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (!db.isValid()) {
            why = DriverMissing;
        } else {
            configure(db, *u);
            if (!db.open()) {
                why = db.lastError().text().simplified();
            } else {
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("SELECT 1")))
                    why = q.lastError().text().simplified();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return why;
}

// Always starts from close(), so a reconnect also empties the caches. A parse failure or a missing
// driver sets m_error directly, without fail(), and so leaves m_reconnect as it was.
bool PostgresHistoryStore::connect()
{
    close();
    m_transient = false;
    QString why;
    m_parsed = PostgresUri::parse(m_uri, &why);
    if (!m_parsed) {
        m_error = QStringLiteral("HistoryDatabase: ") + why;
        return false;
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    if (!m_db.isValid()) {
        m_error = DriverMissing;
        return false;
    }
    configure(m_db, *m_parsed);
    if (!m_db.open()) {
        fail(m_parsed->display(), m_db.lastError());
        return false;
    }
    // Cleared only after a successful open; from here until the next fail(), ensureConnected
    // reuses this connection.
    m_reconnect = false;
    return true;
}

// A connection is reused only while it is open and no failure has been recorded since it was
// opened.
bool PostgresHistoryStore::ensureConnected()
{
    if (!m_reconnect && m_db.isOpen())
        return true;
    // Cached ids may belong to a transaction that never committed.
    return connect();
}

// createSchema runs only on a fresh connection and relies on m_parsed, which connect() has just
// set.
bool PostgresHistoryStore::open()
{
    return connect() && createSchema();
}

// Reads the layout version and refuses a version newer than this build writes. On version 0 it
// creates every table and records the version. All of this happens in one transaction, so a
// half-made layout is never committed.
bool PostgresHistoryStore::createSchema()
{
    const QString where = m_parsed->display();
    if (!m_db.transaction()) {
        fail(where, m_db.lastError());
        return false;
    }
    // Any failure path rolls back, which also releases the transaction-scoped advisory lock taken
    // next.
    auto rollback = [&] {
        m_db.rollback();
        return false;
    };
    QSqlQuery q(m_db);
    // Several services starting together: one makes the tables, the others then see them.
    if (!exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLock)))
        return rollback();
    // to_regclass returns NULL for a missing table instead of raising an error, so the transaction
    // stays usable either way.
    if (!q.exec(QStringLiteral("SELECT to_regclass('schema_version') IS NOT NULL")) || !q.next()) {
        fail(where, q.lastError());
        return rollback();
    }
    int version = 0;
    if (q.value(0).toBool()) {
        // max(version) is NULL when the table exists but has no row; toInt() then gives 0 and the
        // full layout is created.
        if (!q.exec(QStringLiteral("SELECT max(version) FROM schema_version")) || !q.next()) {
            fail(where, q.lastError());
            return rollback();
        }
        version = q.value(0).toInt();
    } else if (!exec(QStringLiteral("CREATE TABLE schema_version(version INTEGER NOT NULL)"))) {
        return rollback();
    }
    // Frees the result set of q before other statements run on the same connection.
    q.finish();
    // Example: a database at layout 3 opened by a build whose SchemaVersion is 2 is rolled back
    // and left unchanged. m_error is set directly, so m_reconnect stays false and the connection
    // itself is kept.
    if (version > SchemaVersion) {
        rollback();
        m_error = where + QStringLiteral(": laid out by a newer version of MORVA (layout %1; this one writes %2); "
                                         "it is left alone")
                              .arg(version)
                              .arg(SchemaVersion);
        return false;
    }
    // Only a database with no layout gets the full table list; any version from 1 to SchemaVersion
    // passes through unchanged.
    if (version == 0) {
        for (const char* sql : Schema)
            if (!exec(QString::fromLatin1(sql)))
                return rollback();
        if (!exec(QStringLiteral("INSERT INTO schema_version(version) VALUES(%1)").arg(SchemaVersion)))
            return rollback();
    }
    // Later layouts add their steps here, from `version` up.
    if (!m_db.commit()) {
        fail(where, m_db.lastError());
        return false;
    }
    return true;
}

// The cache key is the name and the endpoint joined by a newline. The instance is left out because
// it is fixed for the life of the store. Returns -1 on any failure without calling fail(); the
// callers in write() and writePlayers() record the error and force a reconnect.
qint64 PostgresHistoryStore::serverId(const HistoryServer& server)
{
    const QString key = server.name + QLatin1Char('\n') + server.endpoint;
    if (const auto it = m_servers.constFind(key); it != m_servers.constEnd())
        return *it;
    QSqlQuery q(m_db);
    // ON CONFLICT DO NOTHING returns no row when the server already exists, so the id is read by
    // the following SELECT in both cases.
    q.prepare(QStringLiteral("INSERT INTO servers(instance, name, endpoint) VALUES(?, ?, ?) "
                             "ON CONFLICT(instance, name, endpoint) DO NOTHING"));
    q.addBindValue(m_instance);
    q.addBindValue(text(server.name));
    q.addBindValue(text(server.endpoint));
    if (!q.exec())
        return -1;
    q.prepare(QStringLiteral("SELECT id FROM servers WHERE instance = ? AND name = ? AND endpoint = ?"));
    q.addBindValue(m_instance);
    q.addBindValue(text(server.name));
    q.addBindValue(text(server.endpoint));
    if (!q.exec() || !q.next())
        return -1;
    const qint64 id = q.value(0).toLongLong();
    // The id is cached before the surrounding transaction commits; write() clears the cache
    // whenever that transaction fails.
    m_servers.insert(key, id);
    return id;
}

// A batch with no records still runs when it carries an import key, so that an empty imported file
// is still marked as done.
bool PostgresHistoryStore::write(const HistoryBatch& batch)
{
    if (batch.isEmpty() && batch.importKey.isEmpty())
        return true;
    if (!ensureConnected())
        return false;
    if (!m_db.transaction()) {
        fail(QStringLiteral("history"), m_db.lastError());
        return false;
    }
    bool ok = true;
    QSqlError error;
    // After the first failure, later statements are skipped; the batch then reaches the rollback
    // at the end with ok false.
    auto run = [&](QSqlQuery& q) {
        if (ok && !q.exec()) {
            fail(QStringLiteral("history"), q.lastError());
            ok = false;
        }
    };
    // Looks up an id only while the batch is still good; it returns -1 without a query once ok is
    // false.
    auto server = [&](const HistoryServer& s) {
        const qint64 id = ok ? serverId(s) : -1;
        if (id < 0 && ok) {
            m_error = QStringLiteral("history: cannot record a server");
            m_reconnect = true;
            ok = false;
        }
        return id;
    };

    // The servers' ids first: nothing else may be asked while the rows stream in.
    auto copyRows = [&](const char* into, const auto& rows, const auto& fields) {
        // Every server id is resolved before the COPY begins, because the connection cannot take
        // another query while COPY FROM STDIN is open. The rows are then sent in one send().
        if (!ok || rows.isEmpty())
            return;
        QList<qint64> servers;
        servers.reserve(rows.size());
        for (const auto& r : rows)
            servers.append(server(r.server));
        PostgresCopy copy(m_db, into);
        // When a server lookup fails, ok is already false, so no rows are built and send() is
        // never called.
        for (qsizetype i = 0; ok && i < rows.size(); ++i) {
            fields(copy, rows[i], servers[i]);
            copy.endRow();
        }
        if (ok && !copy.send(&error)) {
            fail(QStringLiteral("history"), error);
            ok = false;
        }
    };
    // The column order here must match the order in which the lambda writes its fields. words gets
    // MORVA's own tsvector text, which PostgreSQL parses on input.
    copyRows("lines(t, server, kind, text, words)", batch.lines,
             [](PostgresCopy& copy, const LineRecord& r, qint64 server) {
                 copy.field(r.time);
                 copy.field(server);
                 copy.field(qint64(r.kind));
                 copy.field(PostgresTextSearch::storable(r.text));
                 copy.field(PostgresTextSearch::vectorOf(r.text));
             });
    // liveSince() is 0 when this instance has no live-since row yet. The first live batch with
    // lines stores the time of its first line, and ON CONFLICT keeps the earliest row that was
    // committed. Imported batches never set it.
    if (ok && !batch.imported && !batch.lines.isEmpty() && liveSince() == 0) {
        QSqlQuery meta(m_db);
        meta.prepare(QStringLiteral("INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO NOTHING"));
        meta.addBindValue(QStringLiteral("live_since/") + m_instance);
        meta.addBindValue(QString::number(batch.lines.first().time));
        run(meta);
        m_liveSince = batch.lines.first().time;
    }

    // Players come before actions, so a failed player merge skips the actions COPY.
    if (ok && !writePlayers(batch.players))
        ok = false;

    copyRows("actions(t, server, origin, line)", batch.actions,
             [](PostgresCopy& copy, const ActionRecord& a, qint64 server) {
                 copy.field(a.time);
                 copy.field(server);
                 copy.field(PostgresTextSearch::storable(a.origin));
                 copy.field(PostgresTextSearch::storable(a.line));
             });

    // Both statements are prepared once and re-bound for every command.
    QSqlQuery command(m_db);
    command.prepare(QStringLiteral("INSERT INTO commands(instance, tab, line) VALUES(?, ?, ?)"));
    QSqlQuery trim(m_db);
    // Deletes every row of the tab at or below the id found at offset MaxCommandsPerTab in
    // descending order. Example: with MaxCommandsPerTab = 100, the 101st newest row and all older
    // ones go. With 100 rows or fewer the subquery yields NULL, "id <= NULL" matches nothing, and
    // nothing is deleted.
    trim.prepare(
        QStringLiteral("DELETE FROM commands WHERE instance = ? AND tab = ? AND id <= (SELECT id FROM commands "
                       "WHERE instance = ? AND tab = ? ORDER BY id DESC LIMIT 1 OFFSET %1)")
            .arg(MaxCommandsPerTab));
    for (const CommandRecord& c : batch.commands) {
        command.bindValue(0, m_instance);
        command.bindValue(1, text(c.tab));
        command.bindValue(2, text(c.line));
        run(command);
        trim.bindValue(0, m_instance);
        trim.bindValue(1, text(c.tab));
        trim.bindValue(2, m_instance);
        trim.bindValue(3, text(c.tab));
        run(trim);
    }

    // Samples resolve servers with serverId directly, because no COPY is open at this point. An id
    // of -1 is handled inside PostgresSampleTable.
    if (ok && !PostgresSampleTable(m_db).write(
                  batch.samples, [&](const HistoryServer& s) { return serverId(s); }, &error)) {
        fail(QStringLiteral("history"), error);
        ok = false;
    }

    // The import key is stored in the same transaction as the imported rows, so a file is recorded
    // as imported only if its rows committed.
    if (ok && !batch.importKey.isEmpty()) {
        QSqlQuery mark(m_db);
        mark.prepare(QStringLiteral("INSERT INTO imports(instance, key, t) VALUES(?, ?, ?) ON CONFLICT DO NOTHING"));
        mark.addBindValue(m_instance);
        mark.addBindValue(batch.importKey);
        mark.addBindValue(QDateTime::currentSecsSinceEpoch());
        run(mark);
    }

    // A failed commit is recorded here. An earlier failure was already recorded by fail() or by
    // the server lambda.
    if (ok && m_db.commit())
        return true;
    if (ok)
        fail(QStringLiteral("history"), m_db.lastError());
    m_db.rollback();
    // Ids cached inside the failed transaction may not exist.
    m_servers.clear();
    m_liveSince = -1;
    return false;
}

// Merges sightings in two steps. First they are collapsed per name, address and server. Then, in
// groups of PlayersPerStatement, an UPDATE merges the existing rows and reports back their keys,
// and an INSERT adds the remaining ones.
bool PostgresHistoryStore::writePlayers(const QList<PlayerSighting>& sightings)
{
    // One row per name, address and server however often the batch saw it: a statement updates the
    // rows that exist, the next adds the others. Only this instance writes its servers' rows, so
    // nothing comes between the two.
    struct Seen {
        // Built from the storable name and ip and the server id as a decimal number, in the same
        // form as the keys rebuilt from the UPDATE's RETURNING rows, so the two can be compared.
        QString key; // name, address and server
        QString name;
        QString ip;
        qint64 server;
        qint64 first;
        qint64 last;
        qint64 joins;
        // Whether the first sighting of this key, in the batch's order, was itself a join.
        bool firstJoined;
    };
    QList<Seen> seen;
    QHash<QString, qsizetype> at;
    for (const PlayerSighting& p : sightings) {
        // Errors here return before any statement has run, leaving write() to roll back.
        const qint64 server = serverId(p.server);
        if (server < 0) {
            m_error = QStringLiteral("history: cannot record a server");
            m_reconnect = true;
            return false;
        }
        const QString name = PostgresTextSearch::storable(p.name);
        const QString ip = PostgresTextSearch::storable(p.ip);
        const QString key = name + QLatin1Char('\n') + ip + QLatin1Char('\n') + QString::number(server);
        if (const auto it = at.constFind(key); it != at.constEnd()) {
            Seen& s = seen[*it];
            // Example: sightings at 50 (joined), 20 and 90 (joined) give first 20, last 90 and
            // joins 2.
            s.first = std::min(s.first, p.time);
            s.last = std::max(s.last, p.time);
            s.joins += p.joined ? 1 : 0;
        } else {
            at.insert(key, seen.size());
            seen.append(Seen{key, name, ip, server, p.time, p.time, p.joined ? 1 : 0, p.joined});
        }
    }
    for (qsizetype from = 0; from < seen.size(); from += PlayersPerStatement) {
        const qsizetype n = std::min<qsizetype>(PlayersPerStatement, seen.size() - from);
        QSqlQuery update(m_db);
        // The CASTs give the untyped bound values in VALUES the column types that the join and the
        // arithmetic need. The RETURNING clause lists which rows already existed.
        update.prepare(
            QStringLiteral(
                "UPDATE players p SET first_seen = LEAST(p.first_seen, b.first_seen), "
                "last_seen = GREATEST(p.last_seen, b.last_seen), sessions = p.sessions + b.joins FROM "
                "(VALUES %1) AS b(name, ip, server, first_seen, last_seen, joins) "
                "WHERE p.name = b.name AND p.ip = b.ip AND p.server = b.server RETURNING p.name, p.ip, p.server")
                .arg(QStringList(n, QStringLiteral("(CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS BIGINT), "
                                                   "CAST(? AS BIGINT), CAST(? AS BIGINT), CAST(? AS BIGINT))"))
                         .join(QLatin1Char(','))));
        // Bound in the same order as the six columns named in b(...).
        for (qsizetype i = from; i < from + n; ++i) {
            const Seen& s = seen[i];
            for (const QVariant& v : {QVariant(s.name), QVariant(s.ip), QVariant(s.server), QVariant(s.first),
                                      QVariant(s.last), QVariant(s.joins)})
                update.addBindValue(v);
        }
        if (!update.exec()) {
            fail(QStringLiteral("history"), update.lastError());
            return false;
        }
        // The returned server is a bigint read as text, so it prints the same digits as the
        // QString::number in the Seen key.
        QSet<QString> existed;
        while (update.next())
            existed.insert(update.value(0).toString() + QLatin1Char('\n') + update.value(1).toString() +
                           QLatin1Char('\n') + update.value(2).toString());
        QList<const Seen*> fresh;
        for (qsizetype i = from; i < from + n; ++i)
            if (!existed.contains(seen[i].key))
                fresh.append(&seen[i]);
        // When every key existed, the INSERT is skipped for this group.
        if (fresh.isEmpty())
            continue;
        QSqlQuery insert(m_db);
        // ON CONFLICT covers a row created between the UPDATE and this INSERT; it merges in the
        // same way the UPDATE does.
        insert.prepare(
            QStringLiteral("INSERT INTO players(name, key, ip, server, first_seen, last_seen, sessions) "
                           "VALUES %1 ON CONFLICT(name, ip, server) DO UPDATE SET "
                           "first_seen = LEAST(players.first_seen, excluded.first_seen), "
                           "last_seen = GREATEST(players.last_seen, excluded.last_seen), "
                           "sessions = players.sessions + excluded.sessions")
                .arg(QStringList(fresh.size(), QStringLiteral("(?, ?, ?, ?, ?, ?, ?)")).join(QLatin1Char(','))));
        // Example: three sightings, all of them joins, give joins 3 and firstJoined true, so
        // sessions is 1 + 3 - 1 = 3. If the first had not been a join, joins would be 2 and
        // sessions 1 + 2 - 0 = 3.
        for (const Seen* s : fresh) {
            // The first sighting is a session of its own; each join after it another.
            for (const QVariant& v :
                 {QVariant(s->name), QVariant(s->name.toLower()), QVariant(s->ip), QVariant(s->server),
                  QVariant(s->first), QVariant(s->last), QVariant(1 + s->joins - (s->firstJoined ? 1 : 0))})
                insert.addBindValue(v);
        }
        if (!insert.exec()) {
            fail(QStringLiteral("history"), insert.lastError());
            return false;
        }
    }
    return true;
}

// A moderation batch gets its own transaction. A failure in PostgresModerationTable::write or in
// the commit is recorded and rolled back.
bool PostgresHistoryStore::writeModeration(const ModerationBatch& batch)
{
    if (batch.isEmpty())
        return true;
    if (!ensureConnected())
        return false;
    if (!m_db.transaction()) {
        fail(QStringLiteral("history"), m_db.lastError());
        return false;
    }
    QSqlError error;
    if (PostgresModerationTable(m_db).write(batch, &error)) {
        if (m_db.commit())
            return true;
        error = m_db.lastError();
    }
    fail(QStringLiteral("history"), error);
    m_db.rollback();
    return false;
}

// An error reported by the table is recorded only when it is valid. When the connection is not
// available, an empty list comes back and connect() has already set m_error.
QList<ModEntry> PostgresHistoryStore::moderationEntries(ModKind kind, bool ended, int limit)
{
    QSqlError error;
    const QList<ModEntry> out =
        ensureConnected() ? PostgresModerationTable(m_db).entries(kind, ended, limit, &error) : QList<ModEntry>();
    if (error.isValid())
        fail(QStringLiteral("moderation entries"), error);
    return out;
}

QList<ModChange> PostgresHistoryStore::moderationChanges(const QString& entryId)
{
    QSqlError error;
    const QList<ModChange> out =
        ensureConnected() ? PostgresModerationTable(m_db).changes(entryId, &error) : QList<ModChange>();
    if (error.isValid())
        fail(QStringLiteral("moderation changes"), error);
    return out;
}

QList<WatchHit> PostgresHistoryStore::watchHits(const QString& entryId, int limit)
{
    QSqlError error;
    const QList<WatchHit> out =
        ensureConnected() ? PostgresModerationTable(m_db).hits(entryId, limit, &error) : QList<WatchHit>();
    if (error.isValid())
        fail(QStringLiteral("watch hits"), error);
    return out;
}

// Returns an empty result when the words give no query or when there is no connection. hits is
// newest first, up to the limit. total is exact when the hits fall short of the limit, or when the
// count is small or an exact count was asked for; otherwise it is the planner's estimate.
SearchResult PostgresHistoryStore::search(const SearchQuery& query)
{
    SearchResult result;
    // The text search query is bound as text and cast to tsquery inside the SQL.
    const QString match = PostgresTextSearch::queryOf(query.words);
    if (match.isEmpty() || !ensureConnected())
        return result;
    // Every optional filter adds one condition and its bind value, in the same order, so the same
    // where and binds work for the search, the estimate and the count.
    QString where = QStringLiteral("l.words @@ CAST(? AS tsquery)");
    QVariantList binds{match};
    if (query.from > 0) {
        where += QStringLiteral(" AND l.t >= ?");
        binds.append(query.from);
    }
    if (query.to > 0) {
        where += QStringLiteral(" AND l.t <= ?");
        binds.append(query.to);
    }
    if (!query.server.isEmpty()) {
        where += QStringLiteral(" AND l.server IN (SELECT id FROM servers WHERE name = ?)");
        binds.append(query.server);
    }
    // A negative kind means every kind.
    if (query.kind >= 0) {
        where += QStringLiteral(" AND l.kind = ?");
        binds.append(query.kind);
    }
    // Few lines hold the words: they are all taken by the word index first, then filtered and sorted.
    // Left to itself the planner may rather walk a server's or the time's index and test the words
    // on every row it passes, which it counts as cheap and is not (seconds for a middling word on one
    // server). Many lines hold them: walking newest first finds the hits soon.
    const QString matching = QStringLiteral("SELECT 1 FROM lines l WHERE l.words @@ CAST(? AS tsquery)");
    // -1 means the estimate failed; that case then takes the newest-first plan.
    const qint64 wordLines = estimateRows(matching, {match});
    const bool wordsFirst = wordLines >= 0 && wordLines <= WordsFirstUpTo;
    // The MATERIALIZED CTE makes PostgreSQL run the word match on its own before the other filters
    // and the sort. The CTE's own '?' comes before all the others, which is why match is bound
    // twice in that case.
    const QString from = wordsFirst
                             ? QStringLiteral("WITH m AS MATERIALIZED (SELECT id, t, server, kind, text, words "
                                              "FROM lines WHERE words @@ CAST(? AS tsquery)) SELECT l.id, l.t, "
                                              "s.name, l.kind, l.text, s.instance FROM m l ")
                             : QStringLiteral("SELECT l.id, l.t, s.name, l.kind, l.text, s.instance FROM lines l ");
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // A negative limit is clamped to 0 and so returns no rows.
    q.prepare(from + QStringLiteral("JOIN servers s ON s.id = l.server WHERE ") + where +
              QStringLiteral(" ORDER BY l.t DESC, l.id DESC LIMIT %1").arg(std::max(0, query.limit)));
    if (wordsFirst)
        q.addBindValue(match);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        fail(QStringLiteral("search"), q.lastError());
        return result;
    }
    while (q.next())
        result.hits.append(SearchHit{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString(),
                                     LineKind(q.value(3).toInt()), q.value(4).toString(), q.value(5).toString()});
    // Fewer hits than the limit means every match was returned, so their number is exact.
    if (result.hits.size() < query.limit) {
        result.total = result.hits.size();
        return result;
    }
    // Example: with no filter but the words, binds holds only match, so the earlier estimate is
    // reused. An estimate above ExactCountUpTo is reported as a total that is never less than the
    // hits already found.
    if (!query.exactTotal) {
        // The planner's estimate, from the word's statistics, when it says many: counting a common
        // word's lines exactly means reading every one of them (seconds at ten million lines).
        // With no filter beside the words, that is the estimate already taken.
        const qint64 estimate =
            binds.size() == 1 ? wordLines : estimateRows(QStringLiteral("SELECT 1 FROM lines l WHERE ") + where, binds);
        if (estimate > ExactCountUpTo) {
            result.total = std::max<qint64>(estimate, result.hits.size());
            result.totalEstimated = true;
            return result;
        }
    }
    // Reached when an exact total was asked for, when the estimate is at most ExactCountUpTo, or
    // when the estimate failed (-1).
    q.prepare(QStringLiteral("SELECT count(*) FROM lines l WHERE ") + where);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (q.exec() && q.next())
        result.total = q.value(0).toLongLong();
    return result;
}

// Returns the top plan node's "Plan Rows" for select after the binds have been filled in, or -1
// when EXPLAIN fails or the JSON lacks the field.
qint64 PostgresHistoryStore::estimateRows(const QString& select, const QVariantList& binds)
{
    // EXPLAIN cannot be prepared: the values go in as literals, text as an escape string whatever
    // standard_conforming_strings says.
    QString sql = QStringLiteral("EXPLAIN (FORMAT JSON) ");
    // Each '?' in select takes the next bind value in order, so select must have no '?' other than
    // its placeholders.
    qsizetype next = 0;
    for (const QChar c : select) {
        if (c != QLatin1Char('?')) {
            sql += c;
            continue;
        }
        // A missing bind yields an invalid QVariant, which falls to the number branch and prints
        // 0.
        const QVariant v = binds.value(next++);
        if (v.typeId() == QMetaType::QString) {
            // Doubling backslashes and single quotes gives the E'' literal the same value as the
            // original string. Example: a'b\c becomes E'a''b\\c'.
            QString s = PostgresTextSearch::storable(v.toString());
            s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            s.replace(QLatin1Char('\''), QStringLiteral("''"));
            sql += QStringLiteral("E'") + s + QLatin1Char('\'');
        } else {
            sql += QString::number(v.toLongLong());
        }
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(sql) || !q.next())
        return -1;
    const QJsonArray plans = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array();
    return qint64(
        plans.at(0).toObject().value(QLatin1String("Plan")).toObject().value(QLatin1String("Plan Rows")).toDouble(-1));
}

// Returns up to around lines before the hit, the hit itself, and up to around lines after it, in
// time order. All come from the hit's server and lie within ten minutes on each side. An unknown
// id yields an empty list.
QList<SearchHit> PostgresHistoryStore::context(qint64 lineId, int around)
{
    // Lines of the same server within a few minutes of the hit: bounded however busy the others are.
    constexpr qint64 Window = 10 * 60;
    QList<SearchHit> out;
    if (!ensureConnected())
        return out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT server, t FROM lines WHERE id = ?"));
    q.addBindValue(lineId);
    if (!q.exec() || !q.next())
        return out;
    const qint64 server = q.value(0).toLongLong();
    const qint64 t = q.value(1).toLongLong();
    const QString select = QStringLiteral("SELECT l.id, l.t, s.name, l.kind, l.text, s.instance FROM lines l "
                                          "JOIN servers s ON s.id = l.server WHERE l.server = ? AND ");
    auto read = [&](QList<SearchHit>& into) {
        while (q.next())
            into.append(SearchHit{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString(),
                                  LineKind(q.value(3).toInt()), q.value(4).toString(), q.value(5).toString()});
    };
    // The row comparison on (t, id) includes the hit and breaks ties between lines of the same
    // second. Taking around+1 rows newest first keeps the hit plus the around lines just before
    // it.
    q.prepare(select + QStringLiteral("(l.t, l.id) <= (?, ?) AND l.t >= ? ORDER BY l.t DESC, l.id DESC LIMIT %1")
                           .arg(std::max(0, around) + 1));
    q.addBindValue(server);
    q.addBindValue(t);
    q.addBindValue(lineId);
    q.addBindValue(t - Window);
    if (!q.exec())
        return out;
    read(out);
    // The lines before the hit were read newest first; reversing them makes the whole list
    // ascending before the later lines are appended.
    std::reverse(out.begin(), out.end());
    // Example: with around = 3 and the hit at t = 1000, this reads up to 3 lines after the hit
    // with t at most 1600, following up to 4 lines at or before it with t at least 400.
    q.prepare(select +
              QStringLiteral("(l.t, l.id) > (?, ?) AND l.t <= ? ORDER BY l.t, l.id LIMIT %1").arg(std::max(0, around)));
    q.addBindValue(server);
    q.addBindValue(t);
    q.addBindValue(lineId);
    q.addBindValue(t + Window);
    if (q.exec())
        read(out);
    return out;
}

// First finds the players whose lower-cased name matches the pattern. A second query then adds
// other rows that share one of their addresses. Each query is limited on its own, so the list can
// hold up to twice the limit.
QList<PlayerRecord> PostgresHistoryStore::players(const QString& pattern, int limit)
{
    QList<PlayerRecord> out;
    if (!ensureConnected())
        return out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    const QString select =
        QStringLiteral("SELECT p.id, p.name, p.ip, s.name, p.first_seen, p.last_seen, p.sessions, s.instance "
                       "FROM players p JOIN servers s ON s.id = p.server ");
    q.prepare(select + QStringLiteral("WHERE p.key LIKE ? ESCAPE '\\' ORDER BY p.last_seen DESC, p.id DESC LIMIT %1")
                           .arg(std::max(0, limit)));
    q.addBindValue(likeOf(pattern));
    if (!q.exec()) {
        fail(QStringLiteral("players"), q.lastError());
        return out;
    }
    QList<qint64> ids;
    QStringList ips;
    // Collects ids and distinct addresses as it reads; the second query uses them to exclude rows
    // already listed and to select by address.
    auto read = [&] {
        while (q.next()) {
            ids.append(q.value(0).toLongLong());
            out.append(PlayerRecord{q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                                    q.value(4).toLongLong(), q.value(5).toLongLong(), q.value(6).toLongLong(),
                                    q.value(7).toString()});
            if (!ips.contains(out.last().ip))
                ips.append(out.last().ip);
        }
    };
    read();
    // No match on the name means there are no addresses to follow.
    if (ips.isEmpty())
        return out;
    // One placeholder per address and per id; the ids are non-empty whenever the addresses are.
    QStringList marks(ips.size(), QStringLiteral("?"));
    QStringList idMarks(ids.size(), QStringLiteral("?"));
    q.prepare(select + QStringLiteral("WHERE p.ip IN (%1) AND p.id NOT IN (%2) "
                                      "ORDER BY p.last_seen DESC, p.id DESC LIMIT %3")
                           .arg(marks.join(QLatin1Char(',')), idMarks.join(QLatin1Char(',')))
                           .arg(std::max(0, limit)));
    for (const QString& ip : ips)
        q.addBindValue(text(ip));
    for (qint64 id : ids)
        q.addBindValue(id);
    if (q.exec())
        read();
    return out;
}

// Every filter is optional. "TRUE" gives the conditions a start to append to, so no filter still
// forms valid SQL.
QList<ActionRow> PostgresHistoryStore::actions(const ActionFilter& filter)
{
    QList<ActionRow> out;
    if (!ensureConnected())
        return out;
    QString where = QStringLiteral("TRUE");
    QVariantList binds;
    if (!filter.server.isEmpty()) {
        where += QStringLiteral(" AND s.name = ?");
        binds.append(filter.server);
    }
    if (!filter.origin.isEmpty()) {
        // "script" stands for every script, "timer" for every timer.
        where += QStringLiteral(" AND (a.origin = ? OR left(a.origin, ?) = ?)");
        // Example: the origin "script" matches the origin "script" itself, or any origin whose
        // first 7 characters are "script " (the origin plus a space).
        binds << filter.origin << int(filter.origin.size() + 1) << filter.origin + QLatin1Char(' ');
    }
    if (!filter.contains.isEmpty()) {
        where += QStringLiteral(" AND strpos(lower(a.line), lower(?)) > 0");
        binds.append(filter.contains);
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // Newest by time: a service whose batches waited for the database adds older actions late.
    q.prepare(QStringLiteral("SELECT a.t, s.name, a.origin, a.line, s.instance FROM actions a "
                             "JOIN servers s ON s.id = a.server WHERE ") +
              where + QStringLiteral(" ORDER BY a.t DESC, a.id DESC LIMIT %1").arg(std::max(0, filter.limit)));
    // Bound in the order in which the conditions were appended.
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        fail(QStringLiteral("actions"), q.lastError());
        return out;
    }
    while (q.next())
        out.append(ActionRow{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toString(), q.value(4).toString()});
    return out;
}

// An empty tab returns the newest lines of every tab of this instance. text() never binds NULL, so
// "? = ''" is a real test.
QStringList PostgresHistoryStore::commands(const QString& tab, int limit)
{
    QStringList out;
    if (!ensureConnected())
        return out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT line FROM commands WHERE instance = ? AND (? = '' OR tab = ?) "
                             "ORDER BY id DESC LIMIT %1")
                  .arg(std::max(0, limit)));
    q.addBindValue(m_instance);
    q.addBindValue(text(tab));
    q.addBindValue(text(tab));
    if (q.exec())
        while (q.next())
            out.append(q.value(0).toString());
    return out;
}

// Like the moderation reads: an error from PostgresSampleTable is recorded only when it is valid.
QList<PlayerSample> PostgresHistoryStore::playerSamples(const SampleQuery& query)
{
    QSqlError error;
    const QList<PlayerSample> out =
        ensureConnected() ? PostgresSampleTable(m_db).query(query, &error) : QList<PlayerSample>();
    if (error.isValid())
        fail(QStringLiteral("player samples"), error);
    return out;
}

// Sums the stored size of every row of the sized tables in one statement. This reads each table in
// full, which is why pruneStep counts it only once per pass. It returns 0 on failure.
qint64 PostgresHistoryStore::usedBytes()
{
    QStringList parts;
    for (const char* table : SizedTables)
        parts.append(
            QStringLiteral("(SELECT coalesce(sum(pg_column_size(t.*)), 0) FROM %1 t)").arg(QLatin1String(table)));
    QSqlQuery q(m_db);
    return q.exec(QStringLiteral("SELECT ") + parts.join(QLatin1Char('+'))) && q.next() ? q.value(0).toLongLong() : 0;
}

// Deletes up to count rows with time below before, oldest first. It adds their stored size to
// *freed and returns the number deleted, or -1 when the statement fails. table and time are put
// into the SQL text as given.
qint64 PostgresHistoryStore::deleteOldest(const char* table, const char* time, qint64 before, int count, qint64* freed)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("WITH gone AS (DELETE FROM %1 WHERE id IN (SELECT id FROM %1 WHERE %2 < ? ORDER BY %2 "
                             "LIMIT %3) RETURNING pg_column_size(%1.*) AS size) "
                             "SELECT count(*), coalesce(sum(size), 0) FROM gone")
                  .arg(QLatin1String(table), QLatin1String(time))
                  .arg(count));
    q.addBindValue(before);
    if (!q.exec() || !q.next())
        return -1;
    if (freed)
        *freed += q.value(1).toLongLong();
    return q.value(0).toLongLong();
}

// Returns true while more remains to be done, so the caller calls it again. Each call deletes at
// most Chunk rows per table and step in its own transaction, keeping each lock short.
bool PostgresHistoryStore::pruneStep(qint64 before, qint64 maxBytes)
{
    // As in the SQLite store: the moderation entries and their changes are never removed; watch hits
    // and samples go with the lines. Every service of a fleet prunes the whole store with its own
    // settings, so they should share HistoryDays and HistoryMaxMB.
    constexpr int Chunk = 2000;
    // Used as a bound that every time value is below, so that deleteOldest takes the oldest rows
    // whatever their age.
    constexpr qint64 Always = std::numeric_limits<qint64>::max();
    if (!ensureConnected() || !m_db.transaction())
        return false;
    qint64 freed = 0;
    // A full chunk from any table means that table may still hold older rows, so the age pass is
    // not finished.
    bool more = deleteOldest("lines", "t", before, Chunk, &freed) == Chunk;
    more = deleteOldest("actions", "t", before, Chunk, &freed) == Chunk || more;
    more = deleteOldest("players", "last_seen", before, Chunk, &freed) == Chunk || more;
    more = deleteOldest("watch_hits", "t", before, Chunk, &freed) == Chunk || more;
    more = deleteOldest("samples", "t", before, Chunk, &freed) == Chunk || more;
    more = PostgresSampleTable(m_db).thinStep() || more;
    // The size cap is checked only once the age pass has nothing left to delete this time.
    if (!more && maxBytes > 0) {
        // Counted once per pass (a scan), then kept up to date by what each step removes.
        if (m_usedBytes < 0)
            m_usedBytes = usedBytes();
        else
            m_usedBytes -= freed;
        // Reset so that only what the cap step deletes is subtracted next.
        freed = 0;
        if (m_usedBytes > maxBytes) {
            // Example: over the cap, this deletes the 2000 oldest lines. The oldest remaining
            // line's time then becomes the horizon, and actions, players, watch hits and samples
            // older than it follow the lines out.
            const qint64 lines = deleteOldest("lines", "t", Always, Chunk, &freed);
            QSqlQuery q(m_db);
            // With no lines left, the horizon is Always and every other sized table is trimmed
            // from its oldest rows.
            const qint64 horizon =
                q.exec(QStringLiteral("SELECT min(t) FROM lines")) && q.next() && !q.value(0).isNull()
                    ? q.value(0).toLongLong()
                    : Always;
            const qint64 actions = deleteOldest("actions", "t", horizon, Chunk, &freed);
            const qint64 players = deleteOldest("players", "last_seen", horizon, Chunk, &freed);
            const qint64 hits = deleteOldest("watch_hits", "t", horizon, Chunk, &freed);
            const qint64 samples = deleteOldest("samples", "t", horizon, Chunk, &freed);
            more = lines > 0 || actions > 0 || players > 0 || hits > 0 || samples > 0;
            // Commands are cut only when no lines remain and nothing else was deleted; they go
            // oldest id first.
            if (!more && horizon == Always)
                more = deleteOldest("commands", "id", Always, Chunk, &freed) > 0;
            m_usedBytes -= freed;
        }
    }
    if (!m_db.commit()) {
        fail(QStringLiteral("history"), m_db.lastError());
        m_db.rollback();
        // After a failed commit the counted size is no longer known, so the next pass counts it
        // again.
        m_usedBytes = -1;
        return false;
    }
    // The pass is over, so the next one starts with a fresh count.
    if (!more)
        m_usedBytes = -1;
    return more;
}

// Returns false both when the key is absent and when the query or connection fails.
bool PostgresHistoryStore::wasImported(const QString& key)
{
    if (!ensureConnected())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM imports WHERE instance = ? AND key = ?"));
    q.addBindValue(m_instance);
    q.addBindValue(text(key));
    return q.exec() && q.next();
}

// ON CONFLICT DO NOTHING makes marking a key that is already marked succeed.
bool PostgresHistoryStore::markImported(const QString& key)
{
    if (!ensureConnected())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO imports(instance, key, t) VALUES(?, ?, ?) ON CONFLICT DO NOTHING"));
    q.addBindValue(m_instance);
    q.addBindValue(text(key));
    q.addBindValue(QDateTime::currentSecsSinceEpoch());
    return q.exec();
}

// Reads this instance's live-since row once and caches it. A missing row gives 0, which is also
// cached, so later calls do not query again until close() or a failed write resets the cache to
// -1.
qint64 PostgresHistoryStore::liveSince()
{
    if (m_liveSince >= 0)
        return m_liveSince;
    // Without a connection it returns 0 and leaves the cache at -1, so the next call tries again.
    if (!ensureConnected())
        return 0;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    q.addBindValue(QStringLiteral("live_since/") + m_instance);
    m_liveSince = q.exec() && q.next() ? q.value(0).toString().toLongLong() : 0;
    return m_liveSince;
}

} // namespace morva
