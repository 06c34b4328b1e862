#include "history/sqlite_history_store.h"

#include "config/log_categories.h"
#include "history/moderation_rows.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <limits>

namespace morva {

namespace {

std::atomic<int> connectionCounter{0};

// SQLite's primary result codes as the driver reports them.
constexpr const char* SqliteCorrupt = "11";
constexpr const char* SqliteNotADb = "26";

// A line's id is its time in seconds shifted left by LineIdShift, plus its place within that
// second: ids sort by time even when old logs are imported after newer lines, so "newest first"
// and time ranges are rowid order and rowid ranges, which the word index walks without sorting.
constexpr int LineIdShift = 22;

qint64 firstIdOf(qint64 t)
{
    return std::max<qint64>(t, 0) << LineIdShift;
}

const char* const Schema[] = {
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE IF NOT EXISTS servers(id INTEGER PRIMARY KEY, name TEXT NOT NULL, endpoint TEXT NOT NULL, "
    "UNIQUE(name, endpoint))",
    // No secondary index: every search starts from the word index or from an id range.
    "CREATE TABLE IF NOT EXISTS lines(id INTEGER PRIMARY KEY, server INTEGER NOT NULL, kind INTEGER NOT NULL, "
    "text TEXT NOT NULL)",
    // The text lives once, in lines; the index points back to it by rowid. It is kept by explicit
    // statements next to each insert and delete: a trigger costs several times the insert itself.
    "CREATE VIRTUAL TABLE IF NOT EXISTS lines_fts USING fts5(text, content='lines', content_rowid='id', "
    "columnsize=0, tokenize='unicode61 remove_diacritics 0')",
    "CREATE TABLE IF NOT EXISTS players(id INTEGER PRIMARY KEY, name TEXT NOT NULL, key TEXT NOT NULL, "
    "ip TEXT NOT NULL, server INTEGER NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, "
    "sessions INTEGER NOT NULL, UNIQUE(name, ip, server))",
    "CREATE INDEX IF NOT EXISTS players_key ON players(key)",
    "CREATE INDEX IF NOT EXISTS players_ip ON players(ip)",
    // Retention removes the players not seen for longest, without reading the whole table.
    "CREATE INDEX IF NOT EXISTS players_seen ON players(last_seen)",
    "CREATE TABLE IF NOT EXISTS actions(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, server INTEGER NOT NULL, "
    "origin TEXT NOT NULL, line TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS actions_t ON actions(t)",
    "CREATE TABLE IF NOT EXISTS commands(id INTEGER PRIMARY KEY, tab TEXT NOT NULL, line TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS commands_tab ON commands(tab)",
    "CREATE TABLE IF NOT EXISTS imports(key TEXT PRIMARY KEY, t INTEGER NOT NULL)",

    // Layout 2: the moderation records. Every statement here is IF NOT EXISTS, so opening a file of
    // layout 1 adds these and keeps everything it held. Lists (scope, placed) are JSON arrays.
    // An entry is replaced whole by its id; seq keeps the order it was first written in.
    "CREATE TABLE IF NOT EXISTS mod_entries(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, "
    "kind INTEGER NOT NULL, target TEXT NOT NULL, exempt_from TEXT NOT NULL, scope TEXT NOT NULL, "
    "reason TEXT NOT NULL, admin TEXT NOT NULL, origin TEXT NOT NULL, rank INTEGER NOT NULL, "
    "start INTEGER NOT NULL, ends INTEGER NOT NULL, lifted INTEGER NOT NULL, placed TEXT NOT NULL)",
    // Those in force of a kind (read at every start), and every one of a kind, newest first.
    "CREATE INDEX IF NOT EXISTS mod_entries_in_force ON mod_entries(kind, lifted, start)",
    "CREATE INDEX IF NOT EXISTS mod_entries_kind ON mod_entries(kind, start)",
    // Changes and hits are only ever appended, and read by their entry.
    "CREATE TABLE IF NOT EXISTS mod_changes(id INTEGER PRIMARY KEY, entry TEXT NOT NULL, t INTEGER NOT NULL, "
    "action TEXT NOT NULL, admin TEXT NOT NULL, origin TEXT NOT NULL, why TEXT NOT NULL, "
    "before_json TEXT NOT NULL, after_json TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS mod_changes_entry ON mod_changes(entry, t)",
    "CREATE TABLE IF NOT EXISTS watch_hits(id INTEGER PRIMARY KEY, entry TEXT NOT NULL, t INTEGER NOT NULL, "
    "server TEXT NOT NULL, player TEXT NOT NULL, ip TEXT NOT NULL, what TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS watch_hits_entry ON watch_hits(entry, t)",
    "CREATE INDEX IF NOT EXISTS watch_hits_t ON watch_hits(t)",
};

// A ban-name pattern ('*', '?') as a GLOB over lower-case names: GLOB's own class brackets are
// made literal so a name with '[' matches itself.
QString globOf(const QString& pattern)
{
    QString out;
    for (const QChar c : pattern.toLower()) {
        if (c == QLatin1Char('['))
            out += QStringLiteral("[[]");
        else if (c == QLatin1Char(']'))
            out += QStringLiteral("[]]");
        else
            out += c;
    }
    return out;
}

} // namespace

SqliteHistoryStore::SqliteHistoryStore(QString path, int busyTimeoutMs)
    : m_path(std::move(path))
    , m_connection(QStringLiteral("morva-history-%1").arg(++connectionCounter))
    , m_busyTimeoutMs(busyTimeoutMs)
{
}

SqliteHistoryStore::~SqliteHistoryStore()
{
    close();
}

void SqliteHistoryStore::close()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_servers.clear();
    m_liveSince = -1;
}

void SqliteHistoryStore::fail(const QString& what, const QSqlError& error)
{
    m_nativeCode = error.nativeErrorCode();
    m_error = what + QStringLiteral(": ") + error.text();
    qCInfo(lcHistory) << m_error;
}

bool SqliteHistoryStore::exec(const QString& sql)
{
    QSqlQuery q(m_db);
    if (q.exec(sql))
        return true;
    fail(QStringLiteral("history"), q.lastError());
    return false;
}

bool SqliteHistoryStore::isDamaged() const
{
    return m_nativeCode == QLatin1String(SqliteCorrupt) || m_nativeCode == QLatin1String(SqliteNotADb);
}

bool SqliteHistoryStore::openFile()
{
    m_nativeCode.clear();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!m_db.isValid()) {
        m_error = QStringLiteral("the SQLite driver of Qt is not installed");
        return false;
    }
    m_db.setDatabaseName(m_path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
    if (!m_db.open()) {
        fail(m_path, m_db.lastError());
        return false;
    }
    return createSchema();
}

bool SqliteHistoryStore::createSchema()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) {
        fail(m_path, q.lastError());
        return false;
    }
    if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        m_error = m_path + QStringLiteral(": cannot use a write-ahead log");
        return false;
    }
    q.finish();
    // Deleted rows (pruned lines, the index entries of replaced text) are overwritten with zeros,
    // so nothing once recorded lingers in free pages of the file.
    if (!exec(QStringLiteral("PRAGMA synchronous=NORMAL")) || !exec(QStringLiteral("PRAGMA secure_delete=ON")))
        return false;
    if (!m_db.transaction()) {
        fail(m_path, m_db.lastError());
        return false;
    }
    // The layout's version in the file's header: a file laid out by a later MORVA is left alone.
    const int version = q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : -1;
    q.finish();
    if (version < 0 || version > SchemaVersion) {
        m_db.rollback();
        m_error = m_path + QStringLiteral(": laid out by a newer version of MORVA (layout %1)").arg(version);
        return false;
    }
    for (const char* sql : Schema)
        if (!exec(QString::fromLatin1(sql))) {
            m_db.rollback();
            return false;
        }
    for (int i = 0; i < SqliteSampleTable::SchemaStatements; ++i)
        if (!exec(QString::fromLatin1(SqliteSampleTable::Schema[i]))) {
            m_db.rollback();
            return false;
        }
    if (!exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion))) {
        m_db.rollback();
        return false;
    }
    if (!m_db.commit()) {
        fail(m_path, m_db.lastError());
        return false;
    }
    return true;
}

bool SqliteHistoryStore::moveAside()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    const QFileInfo info(m_path);
    const QString aside = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-damaged-") +
                          stamp + QLatin1Char('.') + info.suffix();
    if (!QFile::rename(m_path, aside))
        return false;
    // The write-ahead log belongs to the damaged file; a new file must not replay it.
    for (const char* part : {"-wal", "-shm"})
        if (QFile::exists(m_path + QLatin1String(part)))
            QFile::rename(m_path + QLatin1String(part), aside + QLatin1String(part));
    m_notice = QStringLiteral("The history file %1 was damaged; it was moved to %2 and a new one was started.")
                   .arg(info.fileName(), QFileInfo(aside).fileName());
    return true;
}

bool SqliteHistoryStore::open()
{
    m_notice.clear();
    if (openFile())
        return true;
    if (!isDamaged())
        return false;
    close();
    if (!moveAside()) {
        m_error = m_path + QStringLiteral(": damaged and cannot be moved aside");
        return false;
    }
    return openFile();
}

qint64 SqliteHistoryStore::serverId(const HistoryServer& server)
{
    const QString key = server.name + QLatin1Char('\n') + server.endpoint;
    if (const auto it = m_servers.constFind(key); it != m_servers.constEnd())
        return *it;
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("INSERT INTO servers(name, endpoint) VALUES(?, ?) ON CONFLICT(name, endpoint) DO NOTHING"));
    q.addBindValue(server.name);
    q.addBindValue(server.endpoint);
    if (!q.exec())
        return -1;
    q.prepare(QStringLiteral("SELECT id FROM servers WHERE name = ? AND endpoint = ?"));
    q.addBindValue(server.name);
    q.addBindValue(server.endpoint);
    if (!q.exec() || !q.next())
        return -1;
    const qint64 id = q.value(0).toLongLong();
    m_servers.insert(key, id);
    return id;
}

qint64 SqliteHistoryStore::nextLineId(qint64 t, QSqlQuery& lastBelow)
{
    // Live lines come in time order: only the first line of each second asks the file.
    if (t != m_idSecond) {
        lastBelow.bindValue(0, firstIdOf(t + 1));
        const qint64 last = lastBelow.exec() && lastBelow.next() ? lastBelow.value(0).toLongLong() : -1;
        lastBelow.finish();
        m_idSecond = t;
        m_nextId = std::max(firstIdOf(t), last + 1);
    }
    return m_nextId++;
}

bool SqliteHistoryStore::write(const HistoryBatch& batch)
{
    if (batch.isEmpty() && batch.importKey.isEmpty())
        return true;
    m_nativeCode.clear();
    if (!m_db.transaction()) {
        fail(QStringLiteral("history"), m_db.lastError());
        return false;
    }
    bool ok = true;
    auto run = [&](QSqlQuery& q) {
        if (ok && !q.exec()) {
            fail(QStringLiteral("history"), q.lastError());
            ok = false;
        }
    };
    auto server = [&](const HistoryServer& s) {
        const qint64 id = ok ? serverId(s) : -1;
        if (id < 0 && ok) {
            m_error = QStringLiteral("history: cannot record a server");
            ok = false;
        }
        return id;
    };

    QSqlQuery line(m_db);
    line.prepare(QStringLiteral("INSERT INTO lines(id, server, kind, text) VALUES(?, ?, ?, ?)"));
    QSqlQuery index(m_db);
    index.prepare(QStringLiteral("INSERT INTO lines_fts(rowid, text) VALUES(?, ?)"));
    QSqlQuery lastBelow(m_db);
    lastBelow.setForwardOnly(true);
    lastBelow.prepare(QStringLiteral("SELECT id FROM lines WHERE id < ? ORDER BY id DESC LIMIT 1"));
    for (const LineRecord& r : batch.lines) {
        const qint64 id = ok ? nextLineId(r.time, lastBelow) : 0;
        line.bindValue(0, id);
        line.bindValue(1, server(r.server));
        line.bindValue(2, int(r.kind));
        line.bindValue(3, r.text);
        run(line);
        index.bindValue(0, id);
        index.bindValue(1, r.text);
        run(index);
    }
    if (!batch.imported && !batch.lines.isEmpty() && liveSince() == 0) {
        QSqlQuery meta(m_db);
        meta.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('live_since', ?)"));
        meta.addBindValue(batch.lines.first().time);
        run(meta);
        m_liveSince = batch.lines.first().time;
    }

    QSqlQuery player(m_db);
    player.prepare(QStringLiteral(
        "INSERT INTO players(name, key, ip, server, first_seen, last_seen, sessions) VALUES(?, ?, ?, ?, ?, ?, 1) "
        "ON CONFLICT(name, ip, server) DO UPDATE SET first_seen = min(first_seen, excluded.first_seen), "
        "last_seen = max(last_seen, excluded.last_seen), sessions = sessions + ?"));
    for (const PlayerSighting& p : batch.players) {
        player.bindValue(0, p.name);
        player.bindValue(1, p.name.toLower());
        player.bindValue(2, p.ip);
        player.bindValue(3, server(p.server));
        player.bindValue(4, p.time);
        player.bindValue(5, p.time);
        player.bindValue(6, p.joined ? 1 : 0);
        run(player);
    }

    QSqlQuery action(m_db);
    action.prepare(QStringLiteral("INSERT INTO actions(t, server, origin, line) VALUES(?, ?, ?, ?)"));
    for (const ActionRecord& a : batch.actions) {
        action.bindValue(0, a.time);
        action.bindValue(1, server(a.server));
        action.bindValue(2, a.origin);
        action.bindValue(3, a.line);
        run(action);
    }

    QSqlQuery command(m_db);
    command.prepare(QStringLiteral("INSERT INTO commands(tab, line) VALUES(?, ?)"));
    QSqlQuery trim(m_db);
    trim.prepare(QStringLiteral("DELETE FROM commands WHERE tab = ? AND id <= (SELECT id FROM commands WHERE tab = ? "
                                "ORDER BY id DESC LIMIT 1 OFFSET %1)")
                     .arg(MaxCommandsPerTab));
    for (const CommandRecord& c : batch.commands) {
        command.bindValue(0, c.tab);
        command.bindValue(1, c.line);
        run(command);
        trim.bindValue(0, c.tab);
        trim.bindValue(1, c.tab);
        run(trim);
    }

    if (ok) {
        QSqlError error;
        if (!m_samples.write(
                batch.samples, [&](const HistoryServer& s) { return serverId(s); }, &error)) {
            fail(QStringLiteral("history"), error);
            ok = false;
        }
    }

    if (!batch.importKey.isEmpty()) {
        QSqlQuery mark(m_db);
        mark.prepare(QStringLiteral("INSERT OR IGNORE INTO imports(key, t) VALUES(?, ?)"));
        mark.addBindValue(batch.importKey);
        mark.addBindValue(QDateTime::currentSecsSinceEpoch());
        run(mark);
    }

    if (ok && m_db.commit())
        return true;
    if (ok)
        fail(QStringLiteral("history"), m_db.lastError());
    m_db.rollback();
    // Ids cached inside the failed transaction may not exist.
    m_servers.clear();
    m_liveSince = -1;
    m_idSecond = -1;
    return false;
}

bool SqliteHistoryStore::writeModeration(const ModerationBatch& batch)
{
    if (batch.isEmpty())
        return true;
    m_nativeCode.clear();
    if (!m_db.transaction()) {
        fail(QStringLiteral("history"), m_db.lastError());
        return false;
    }
    // A null string would bind as NULL: every text column holds at least an empty one.
    QSqlError error;
    const bool ok = moderation_rows::write(
        m_db, batch, [](const QString& t) { return t.isNull() ? QVariant(QStringLiteral("")) : QVariant(t); }, &error);
    if (!ok)
        fail(QStringLiteral("history"), error);
    if (ok && m_db.commit())
        return true;
    if (ok)
        fail(QStringLiteral("history"), m_db.lastError());
    m_db.rollback();
    return false;
}

QList<ModEntry> SqliteHistoryStore::moderationEntries(ModKind kind, bool ended, int limit)
{
    QList<ModEntry> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + moderation_rows::EntryColumns +
              QStringLiteral(" FROM mod_entries WHERE kind = ? ") +
              (ended ? QString() : QStringLiteral("AND lifted = 0 ")) +
              QStringLiteral("ORDER BY start DESC, seq DESC LIMIT ?"));
    q.addBindValue(int(kind));
    q.addBindValue(limit > 0 ? limit : -1); // SQLite: a negative limit is none
    if (!q.exec()) {
        qCInfo(lcHistory) << "moderation entries:" << q.lastError().text();
        return out;
    }
    while (q.next())
        out.append(moderation_rows::entryOf(q));
    return out;
}

QList<ModChange> SqliteHistoryStore::moderationChanges(const QString& entryId)
{
    QList<ModChange> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + moderation_rows::ChangeColumns +
              QStringLiteral(" FROM mod_changes WHERE entry = ? ORDER BY t, id"));
    q.addBindValue(entryId);
    if (!q.exec()) {
        qCInfo(lcHistory) << "moderation changes:" << q.lastError().text();
        return out;
    }
    while (q.next())
        out.append(moderation_rows::changeOf(q));
    return out;
}

QList<ModChange> SqliteHistoryStore::moderationChangesAfter(qint64 afterId, int limit)
{
    QList<ModChange> out;
    QSqlError error;
    if (!moderation_rows::changesAfter(m_db, afterId, limit, &out, &error))
        qCInfo(lcHistory) << "moderation changes after:" << error.text();
    return out;
}

qint64 SqliteHistoryStore::lastModerationChange()
{
    QSqlQuery q(m_db);
    return q.exec(QStringLiteral("SELECT max(id) FROM mod_changes")) && q.next() ? q.value(0).toLongLong() : 0;
}

QList<WatchHit> SqliteHistoryStore::watchHits(const QString& entryId, int limit)
{
    QList<WatchHit> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT ") + moderation_rows::HitColumns +
              QStringLiteral(" FROM watch_hits WHERE entry = ? "
                             "ORDER BY t DESC, id DESC LIMIT ?"));
    q.addBindValue(entryId);
    q.addBindValue(limit > 0 ? limit : -1);
    if (!q.exec()) {
        qCInfo(lcHistory) << "watch hits:" << q.lastError().text();
        return out;
    }
    while (q.next())
        out.append(moderation_rows::hitOf(q));
    return out;
}

QList<PlayerSample> SqliteHistoryStore::playerSamples(const SampleQuery& query)
{
    return m_samples.query(query);
}

QString SqliteHistoryStore::matchExpression(const QString& words)
{
    QStringList terms;
    for (const QString& w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A word without letters or digits has no token to look for.
        if (std::none_of(w.begin(), w.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        // Whole words by default: the index walks one word's entries lazily, newest first, while a
        // prefix must gather every word it starts before the first hit.
        QString quoted = w;
        const bool prefix = quoted.endsWith(QLatin1Char('*'));
        while (quoted.endsWith(QLatin1Char('*')))
            quoted.chop(1);
        // Quoted, so nothing typed can become full-text query syntax.
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        terms.append(QLatin1Char('"') + quoted + (prefix ? QStringLiteral("\"*") : QStringLiteral("\"")));
    }
    return terms.join(QLatin1Char(' '));
}

SearchResult SqliteHistoryStore::search(const SearchQuery& query)
{
    SearchResult result;
    const QString match = matchExpression(query.words);
    if (match.isEmpty())
        return result;
    // Time bounds are rowid bounds, which the word index applies itself.
    QString where = QStringLiteral("lines_fts MATCH ?");
    QVariantList binds{match};
    if (query.from > 0) {
        where += QStringLiteral(" AND f.rowid >= ?");
        binds.append(firstIdOf(query.from));
    }
    if (query.to > 0) {
        where += QStringLiteral(" AND f.rowid < ?");
        binds.append(firstIdOf(query.to + 1));
    }
    const bool wordsOnly = query.server.isEmpty() && query.kind < 0;
    if (!query.server.isEmpty()) {
        where += QStringLiteral(" AND l.server IN (SELECT id FROM servers WHERE name = ?)");
        binds.append(query.server);
    }
    if (query.kind >= 0) {
        where += QStringLiteral(" AND l.kind = ?");
        binds.append(query.kind);
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT l.id, s.name, l.kind, l.text FROM lines_fts f JOIN lines l ON l.id = f.rowid "
                             "JOIN servers s ON s.id = l.server WHERE ") +
              where + QStringLiteral(" ORDER BY f.rowid DESC LIMIT ?"));
    for (const QVariant& b : binds)
        q.addBindValue(b);
    q.addBindValue(query.limit);
    if (!q.exec()) {
        qCInfo(lcHistory) << "search:" << q.lastError().text();
        return result;
    }
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        result.hits.append(SearchHit{id, id >> LineIdShift, q.value(1).toString(), LineKind(q.value(2).toInt()),
                                     q.value(3).toString(), QString()});
    }
    if (result.hits.size() < query.limit) {
        result.total = result.hits.size();
        return result;
    }
    // Words and times only: the index counts by itself, without reading a line.
    q.prepare(wordsOnly
                  ? QStringLiteral("SELECT count(*) FROM lines_fts f WHERE ") + where
                  : QStringLiteral("SELECT count(*) FROM lines_fts f JOIN lines l ON l.id = f.rowid WHERE ") + where);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (q.exec() && q.next())
        result.total = q.value(0).toLongLong();
    return result;
}

QList<SearchHit> SqliteHistoryStore::context(qint64 lineId, int around)
{
    // Lines of the same server within a few minutes of the hit: bounded however busy the others are.
    constexpr qint64 Window = qint64(10 * 60) << LineIdShift;
    QList<SearchHit> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT server FROM lines WHERE id = ?"));
    q.addBindValue(lineId);
    if (!q.exec() || !q.next())
        return out;
    const qint64 server = q.value(0).toLongLong();
    const QString select = QStringLiteral("SELECT l.id, s.name, l.kind, l.text FROM lines l "
                                          "JOIN servers s ON s.id = l.server WHERE l.server = ? AND ");
    auto read = [&](QList<SearchHit>& into) {
        while (q.next()) {
            const qint64 id = q.value(0).toLongLong();
            into.append(SearchHit{id, id >> LineIdShift, q.value(1).toString(), LineKind(q.value(2).toInt()),
                                  q.value(3).toString(), QString()});
        }
    };
    q.prepare(select + QStringLiteral("l.id <= ? AND l.id >= ? ORDER BY l.id DESC LIMIT ?"));
    q.addBindValue(server);
    q.addBindValue(lineId);
    q.addBindValue(lineId - Window);
    q.addBindValue(around + 1);
    if (!q.exec())
        return out;
    read(out);
    std::reverse(out.begin(), out.end());
    q.prepare(select + QStringLiteral("l.id > ? AND l.id <= ? ORDER BY l.id LIMIT ?"));
    q.addBindValue(server);
    q.addBindValue(lineId);
    q.addBindValue(lineId + Window);
    q.addBindValue(around);
    if (q.exec())
        read(out);
    return out;
}

QList<PlayerRecord> SqliteHistoryStore::players(const QString& pattern, int limit)
{
    QList<PlayerRecord> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    const QString select = QStringLiteral("SELECT p.id, p.name, p.ip, s.name, p.first_seen, p.last_seen, p.sessions "
                                          "FROM players p JOIN servers s ON s.id = p.server ");
    q.prepare(select + QStringLiteral("WHERE p.key GLOB ? ORDER BY p.last_seen DESC, p.id DESC LIMIT ?"));
    q.addBindValue(globOf(pattern));
    q.addBindValue(limit);
    if (!q.exec())
        return out;
    QList<qint64> ids;
    QStringList ips;
    auto read = [&] {
        while (q.next()) {
            ids.append(q.value(0).toLongLong());
            out.append(PlayerRecord{q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                                    q.value(4).toLongLong(), q.value(5).toLongLong(), q.value(6).toLongLong(),
                                    QString()});
            if (!ips.contains(out.last().ip))
                ips.append(out.last().ip);
        }
    };
    read();
    if (ips.isEmpty())
        return out;
    QStringList marks(ips.size(), QStringLiteral("?"));
    QStringList idMarks(ids.size(), QStringLiteral("?"));
    q.prepare(select + QStringLiteral("WHERE p.ip IN (%1) AND p.id NOT IN (%2) "
                                      "ORDER BY p.last_seen DESC, p.id DESC LIMIT ?")
                           .arg(marks.join(QLatin1Char(',')), idMarks.join(QLatin1Char(','))));
    for (const QString& ip : ips)
        q.addBindValue(ip);
    for (qint64 id : ids)
        q.addBindValue(id);
    q.addBindValue(limit);
    if (q.exec())
        read();
    return out;
}

QList<ActionRow> SqliteHistoryStore::actions(const ActionFilter& filter)
{
    QList<ActionRow> out;
    QString where = QStringLiteral("1");
    QVariantList binds;
    if (!filter.server.isEmpty()) {
        where += QStringLiteral(" AND s.name = ?");
        binds.append(filter.server);
    }
    if (!filter.origin.isEmpty()) {
        // "script" stands for every script, "timer" for every timer.
        where += QStringLiteral(" AND (a.origin = ? OR substr(a.origin, 1, ?) = ?)");
        binds << filter.origin << int(filter.origin.size() + 1) << filter.origin + QLatin1Char(' ');
    }
    if (!filter.contains.isEmpty()) {
        where += QStringLiteral(" AND instr(lower(a.line), lower(?)) > 0");
        binds.append(filter.contains);
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT a.t, s.name, a.origin, a.line FROM actions a JOIN servers s ON s.id = a.server "
                             "WHERE ") +
              where + QStringLiteral(" ORDER BY a.id DESC LIMIT ?"));
    for (const QVariant& b : binds)
        q.addBindValue(b);
    q.addBindValue(filter.limit);
    if (!q.exec())
        return out;
    while (q.next())
        out.append(ActionRow{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toString(), QString()});
    return out;
}

QStringList SqliteHistoryStore::commands(const QString& tab, int limit)
{
    QStringList out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT line FROM commands WHERE ? = '' OR tab = ? ORDER BY id DESC LIMIT ?"));
    const QString any = tab.isNull() ? QStringLiteral("") : tab; // a null string binds as NULL
    q.addBindValue(any);
    q.addBindValue(any);
    q.addBindValue(limit);
    if (q.exec())
        while (q.next())
            out.append(q.value(0).toString());
    return out;
}

qint64 SqliteHistoryStore::usedBytes()
{
    QSqlQuery q(m_db);
    auto pragma = [&](const char* name) {
        return q.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))) && q.next() ? q.value(0).toLongLong() : 0;
    };
    const qint64 pages = pragma("page_count") - pragma("freelist_count");
    return pages * pragma("page_size");
}

qint64 SqliteHistoryStore::deleteOldestLines(qint64 before, int count, qint64* kept)
{
    // The ids below `bound` are the oldest `count` lines at most; the word index forgets their text
    // first, as it reads it from the lines it points to.
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id FROM lines WHERE id < ? ORDER BY id LIMIT 1 OFFSET ?"));
    q.addBindValue(before);
    q.addBindValue(count);
    const qint64 bound = q.exec() && q.next() ? q.value(0).toLongLong() : before;
    if (kept)
        *kept = bound;
    q.prepare(QStringLiteral(
        "INSERT INTO lines_fts(lines_fts, rowid, text) SELECT 'delete', id, text FROM lines WHERE id < ?"));
    q.addBindValue(bound);
    if (!q.exec())
        return -1;
    q.prepare(QStringLiteral("DELETE FROM lines WHERE id < ?"));
    q.addBindValue(bound);
    return q.exec() ? q.numRowsAffected() : -1;
}

qint64 SqliteHistoryStore::deleteOldest(const char* table, const char* time, qint64 before, int count)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM %1 WHERE %2 < ? ORDER BY %2 LIMIT %3)")
                  .arg(QLatin1String(table), QLatin1String(time))
                  .arg(count));
    q.addBindValue(before);
    return q.exec() ? q.numRowsAffected() : -1;
}

bool SqliteHistoryStore::pruneStep(qint64 before, qint64 maxBytes)
{
    // mod_entries and mod_changes are left alone, by age and by size: bans and their story are kept
    // for good (they still count towards the size, which the other tables give up). Watch hits are
    // sightings, like the lines that raised them: a watch on common chat words can make many, so they
    // go with the lines.
    constexpr int Chunk = 2000;
    constexpr qint64 Always = std::numeric_limits<qint64>::max();
    if (!m_db.transaction())
        return false;
    bool more = deleteOldestLines(firstIdOf(before), Chunk) == Chunk;
    more = deleteOldest("actions", "t", before, Chunk) == Chunk || more;
    more = deleteOldest("players", "last_seen", before, Chunk) == Chunk || more;
    more = deleteOldest("watch_hits", "t", before, Chunk) == Chunk || more;
    more = m_samples.deleteOldest(before, Chunk) == Chunk || more;
    // A day back the counts are kept one a minute.
    more = m_samples.thinStep() || more;
    if (!more && maxBytes > 0 && usedBytes() > maxBytes) {
        // Over the cap the oldest time goes from every table that what servers send makes grow: the
        // oldest lines (most of the file), then the actions and players older than the lines kept
        // (every one, oldest first, once no line is left).
        qint64 kept = Always;
        const qint64 lines = deleteOldestLines(Always, Chunk, &kept);
        const qint64 horizon = kept == Always ? Always : kept >> LineIdShift;
        const qint64 actions = deleteOldest("actions", "t", horizon, Chunk);
        const qint64 players = deleteOldest("players", "last_seen", horizon, Chunk);
        const qint64 hits = deleteOldest("watch_hits", "t", horizon, Chunk);
        const qint64 samples = m_samples.deleteOldest(horizon, Chunk);
        more = lines > 0 || actions > 0 || players > 0 || hits > 0 || samples > 0;
        // The command lines are few and bounded per tab; they go only when nothing else is left.
        if (!more && kept == Always)
            more = deleteOldest("commands", "id", Always, Chunk) > 0;
        // Deleted lines stay in the word index as tombstones until its segments are merged; some
        // merging per step gives the space back without rewriting the whole index at once.
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("INSERT INTO lines_fts(lines_fts, rank) VALUES('merge', -64)"));
    }
    if (!m_db.commit()) {
        m_db.rollback();
        return false;
    }
    return more;
}

bool SqliteHistoryStore::wasImported(const QString& key)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM imports WHERE key = ?"));
    q.addBindValue(key);
    return q.exec() && q.next();
}

bool SqliteHistoryStore::markImported(const QString& key)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO imports(key, t) VALUES(?, ?)"));
    q.addBindValue(key);
    q.addBindValue(QDateTime::currentSecsSinceEpoch());
    return q.exec();
}

qint64 SqliteHistoryStore::liveSince()
{
    if (m_liveSince >= 0)
        return m_liveSince;
    QSqlQuery q(m_db);
    m_liveSince = q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'live_since'")) && q.next()
                      ? q.value(0).toLongLong()
                      : 0;
    return m_liveSince;
}

} // namespace morva
