/*
 * Tests the SQLite history store on its own, with no engine: each test opens a store over
 * history.db in a temporary directory that init() empties, writes HistoryBatch or ModerationBatch
 * records and reads them back through the store's queries. Retention is driven by calling
 * pruneStep until it returns false; its first argument is a time cutoff, where rows older than
 * that second go and 0 removes nothing by age, and its second is a byte cap, where 0 sets no cap.
 * Some tests write the file by hand with a separate Qt SQL connection, to lock it, raise its
 * layout number or build the first layout from FirstLayout, and then check how open() reacts.
 */
#include "history/sqlite_history_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace morva;

namespace {

// Two servers on different ports, so queries filtered by server can be told apart.
const HistoryServer Alpha{QStringLiteral("Alpha"), QStringLiteral("127.0.0.1:23073")};
const HistoryServer Bravo{QStringLiteral("Bravo"), QStringLiteral("127.0.0.1:23074")};

// Kind defaults to Other when a test does not care about it.
LineRecord line(qint64 t, const HistoryServer& s, const char* text, LineKind kind = LineKind::Other)
{
    return LineRecord{t, s, kind, QString::fromUtf8(text)};
}

HistoryBatch linesBatch(const QList<LineRecord>& lines)
{
    HistoryBatch b;
    b.lines = lines;
    return b;
}

HistoryBatch playersBatch(const QList<PlayerSighting>& players)
{
    HistoryBatch b;
    b.players = players;
    return b;
}

HistoryBatch samplesBatch(const QList<PlayerSample>& samples)
{
    HistoryBatch b;
    b.samples = samples;
    return b;
}

// "name@time=players" of each sample, in the order given.
QStringList sampleTexts(const QList<PlayerSample>& samples)
{
    // The "name@time=players" form makes whole lists comparable in one QCOMPARE.
    QStringList out;
    for (const PlayerSample& s : samples)
        out.append(QStringLiteral("%1@%2=%3").arg(s.server.name).arg(s.time).arg(s.players));
    return out;
}

// Bans ban0..ban<n-1>, newest last (so listed first), each with a change and a hit.
ModerationBatch moderation(int n)
{
    ModerationBatch b;
    for (int i = 0; i < n; ++i) {
        ModEntry e;
        // Ids ban0, ban1, and so on, which moderationChanges and watchHits take later.
        e.id = QStringLiteral("ban%1").arg(i);
        e.target = QStringLiteral("name:Player%1").arg(i);
        e.reason = QStringLiteral("a reason long enough to take some room in the file, number %1").arg(i);
        e.admin = QStringLiteral("local");
        e.origin = QStringLiteral("command line");
        e.groups = {QStringLiteral("eu")};
        // Starts 1, 2 and on, so the entry with the highest index is the newest.
        e.start = 1 + i;
        // Prepending puts the newest first, the order the store lists entries in, so the entries
        // compare equal to what it returns.
        b.entries.prepend(e);
        // One change and one watch hit per entry, each at the entry's start.
        b.changes.append(ModChange{0, e.id, e.start, QStringLiteral("made"), e.admin, e.origin, {}, {}, e.reason});
        b.hits.append(WatchHit{e.id, e.start, QStringLiteral("Alpha"), QStringLiteral("Bob"), {}, {}});
    }
    return b;
}

// The first layout's statements as that MORVA ran them, and a few records in it.
const char* const FirstLayout[] = {
    "PRAGMA journal_mode=WAL",
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE IF NOT EXISTS servers(id INTEGER PRIMARY KEY, name TEXT NOT NULL, endpoint TEXT NOT NULL, "
    "UNIQUE(name, endpoint))",
    "CREATE TABLE IF NOT EXISTS lines(id INTEGER PRIMARY KEY, server INTEGER NOT NULL, kind INTEGER NOT NULL, "
    "text TEXT NOT NULL)",
    "CREATE VIRTUAL TABLE IF NOT EXISTS lines_fts USING fts5(text, content='lines', content_rowid='id', "
    "columnsize=0, tokenize='unicode61 remove_diacritics 0')",
    "CREATE TABLE IF NOT EXISTS players(id INTEGER PRIMARY KEY, name TEXT NOT NULL, key TEXT NOT NULL, "
    "ip TEXT NOT NULL, server INTEGER NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, "
    "sessions INTEGER NOT NULL, UNIQUE(name, ip, server))",
    "CREATE INDEX IF NOT EXISTS players_key ON players(key)",
    "CREATE INDEX IF NOT EXISTS players_ip ON players(ip)",
    "CREATE INDEX IF NOT EXISTS players_seen ON players(last_seen)",
    "CREATE TABLE IF NOT EXISTS actions(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, server INTEGER NOT NULL, "
    "origin TEXT NOT NULL, line TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS actions_t ON actions(t)",
    "CREATE TABLE IF NOT EXISTS commands(id INTEGER PRIMARY KEY, tab TEXT NOT NULL, line TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS commands_tab ON commands(tab)",
    "CREATE TABLE IF NOT EXISTS imports(key TEXT PRIMARY KEY, t INTEGER NOT NULL)",
    "PRAGMA user_version=1",
    "INSERT INTO servers(id, name, endpoint) VALUES(1, 'Alpha', '127.0.0.1:23073')",
    // A line's id is its second shifted left by 22.
    "INSERT INTO lines(id, server, kind, text) VALUES(4194304000, 1, 1, '[Bob] hello from the first layout')",
    "INSERT INTO lines_fts(rowid, text) VALUES(4194304000, '[Bob] hello from the first layout')",
    "INSERT INTO meta(key, value) VALUES('live_since', '1000')",
    "INSERT INTO players(name, key, ip, server, first_seen, last_seen, sessions) "
    "VALUES('Bob', 'bob', '10.0.0.1', 1, 1000, 1000, 1)",
    "INSERT INTO actions(t, server, origin, line) VALUES(1000, 1, 'command line', '/say old')",
    "INSERT INTO commands(tab, line) VALUES('Alpha', '/say old')",
};

int userVersion(const QString& path)
{
    // -1 stands for a file that could not be opened or read.
    int v = -1;
    {
        // The connection is named "version" and removed after the scope, so the function can run
        // again on another file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("version"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
                v = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("version"));
    return v;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Lets SearchQuery be a column of a data-driven test.
Q_DECLARE_METATYPE(morva::SearchQuery)

class TestHistoryStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every test uses the same file name inside the temporary directory.
    QString path() const { return m_dir.filePath(QStringLiteral("history.db")); }

    // A store holding a small, known history.
    std::unique_ptr<SqliteHistoryStore> filled()
    {
        // Returns nullptr when opening or writing fails, so the caller's QVERIFY(store) fails the
        // test.
        auto store = std::make_unique<SqliteHistoryStore>(path());
        if (!store->open())
            return nullptr;
        HistoryBatch b;
        // Seven lines over two servers at seconds 1000 to 1006; four hold "hello" in some case,
        // one has accented words, one an address.
        b.lines = {line(1000, Alpha, "[Bob] hello World", LineKind::Chat),
                   line(1001, Alpha, "(TEAM)[Bob] flag at base", LineKind::TeamChat),
                   line(1002, Bravo, "[Ann] hello there", LineKind::Chat),
                   line(1003, Bravo, "Bob joining game (10.0.0.1:23073)", LineKind::JoinLeave),
                   line(1004, Alpha, "(1) Bob killed (2) Ann with Ak-74", LineKind::Kill),
                   line(1005, Alpha, "/say HELLO again", LineKind::Admin),
                   line(1006, Alpha, "Žluťoučký kůň hello", LineKind::Other)};
        return store->write(b) ? std::move(store) : nullptr;
    }

private Q_SLOTS:
    void init()
    {
        // Removes whatever the previous test left, the file and its companions, then makes the
        // directory again.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void opensInWalModeAndMakesTheFile()
    {
        SqliteHistoryStore store(path());
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        QVERIFY(store.notice().isEmpty());
        QVERIFY(QFile::exists(path()));
        QVERIFY(store.write(linesBatch({line(1, Alpha, "x")})));
        // The -wal file appears after the first write, which is how WAL mode shows on disk.
        QVERIFY(QFile::exists(path() + QStringLiteral("-wal")));
    }

    void searchFindsLinesWithEveryWordNewestFirst_data()
    {
        QTest::addColumn<SearchQuery>("query");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<qint64>("total");
        auto q = [](const char* words) {
            SearchQuery s;
            s.words = QString::fromUtf8(words);
            return s;
        };
        // Newest first: the lines at 1006, 1005, 1002 and 1000.
        QTest::newRow("one word, any case")
            << q("HELLO")
            << QStringList{"Žluťoučký kůň hello", "/say HELLO again", "[Ann] hello there", "[Bob] hello World"}
            << qint64(4);
        QTest::newRow("every word") << q("hello bob") << QStringList{"[Bob] hello World"} << qint64(1);
        // A star after a word start matches any word beginning with it.
        QTest::newRow("word start with a star") << q("hel* wor*") << QStringList{"[Bob] hello World"} << qint64(1);
        // Without a star a word matches only a whole word.
        QTest::newRow("word start without a star") << q("hel") << QStringList{} << qint64(0);
        QTest::newRow("not inside a word") << q("ello") << QStringList{} << qint64(0);
        // Upper-case accented letters match their lower-case forms, with the accents kept.
        QTest::newRow("accented") << q("KŮŇ") << QStringList{"Žluťoučký kůň hello"} << qint64(1);
        // An address with dots finds the join line that carries it.
        QTest::newRow("dotted address") << q("10.0.0.1") << QStringList{"Bob joining game (10.0.0.1:23073)"}
                                        << qint64(1);
        // A query with no words finds nothing instead of everything.
        QTest::newRow("no word at all") << q("  ") << QStringList{} << qint64(0);
        QTest::newRow("punctuation only") << q("!! ..") << QStringList{} << qint64(0);
        // Operators and quotes are taken as plain words, so a line would need every one of them;
        // none has.
        QTest::newRow("query syntax is text") << q("hello OR NEAR( \"*") << QStringList{} << qint64(0);
        // A leading minus does not exclude and a colon does not pick a column; here too every word
        // is required.
        QTest::newRow("minus and colon") << q("-bob text:x") << QStringList{} << qint64(0);
        SearchQuery server = q("hello");
        server.server = QStringLiteral("Bravo");
        QTest::newRow("one server") << server << QStringList{"[Ann] hello there"} << qint64(1);
        SearchQuery range = q("hello");
        range.from = 1001;
        range.to = 1005;
        // Both ends are included: 1005 is kept, 1006 is not, so Ann at 1002 and the /say at 1005
        // remain.
        QTest::newRow("time range") << range << QStringList{"/say HELLO again", "[Ann] hello there"} << qint64(2);
        SearchQuery kind = q("bob");
        kind.kind = int(LineKind::TeamChat);
        QTest::newRow("one kind") << kind << QStringList{"(TEAM)[Bob] flag at base"} << qint64(1);
        SearchQuery few = q("hello");
        few.limit = 2;
        // total counts every match, 4, while hits stop at the limit of 2.
        QTest::newRow("total counts beyond the limit")
            << few << QStringList{"Žluťoučký kůň hello", "/say HELLO again"} << qint64(4);
        SearchQuery fewOnServer = few;
        fewOnServer.server = QStringLiteral("Alpha");
        fewOnServer.limit = 1;
        // Alpha has three hello lines at 1000, 1005 and 1006; the total counts all three, and only
        // the newest is returned.
        QTest::newRow("filtered total beyond the limit")
            << fewOnServer << QStringList{"Žluťoučký kůň hello"} << qint64(3);
    }
    void searchFindsLinesWithEveryWordNewestFirst()
    {
        QFETCH(SearchQuery, query);
        QFETCH(QStringList, texts);
        QFETCH(qint64, total);
        auto store = filled();
        QVERIFY(store);
        // Each row is checked for the hit texts in order and for the total.
        const SearchResult r = store->search(query);
        QStringList got;
        for (const SearchHit& h : r.hits)
            got.append(h.text);
        QCOMPARE(got, texts);
        QCOMPARE(r.total, total);
    }

    void hitsCarryServerTimeAndKindAndOpenTheirContext()
    {
        auto store = filled();
        QVERIFY(store);
        SearchQuery q;
        q.words = QStringLiteral("flag");
        const SearchResult r = store->search(q);
        QCOMPARE(r.hits.size(), 1);
        QCOMPARE(r.hits[0].server, QStringLiteral("Alpha"));
        QCOMPARE(r.hits[0].time, 1001);
        QCOMPARE(r.hits[0].kind, LineKind::TeamChat);
        // The lines around it on the same server only.
        QStringList around;
        // Two lines on each side on Alpha: only the line at 1000 comes before, and 1004 and 1005
        // come after; Bravo's 1002 and 1003 are skipped.
        for (const SearchHit& h : store->context(r.hits[0].id, 2))
            around.append(h.text);
        QCOMPARE(around, (QStringList{"[Bob] hello World", "(TEAM)[Bob] flag at base",
                                      "(1) Bob killed (2) Ann with Ak-74", "/say HELLO again"}));
    }

    void playersMatchWildcardsAnyCaseWithAliasesByIp_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("found"); // name@server, matches then aliases
        QTest::newRow("exact") << "Bob" << QStringList{"Bob@Bravo", "Bob@Alpha", "Robert@Bravo"};
        QTest::newRow("any case") << "bOB" << QStringList{"Bob@Bravo", "Bob@Alpha", "Robert@Bravo"};
        // The star adds Bobby at 200 between the two Bobs.
        QTest::newRow("star") << "bob*" << QStringList{"Bob@Bravo", "Bobby@Alpha", "Bob@Alpha", "Robert@Bravo"};
        // The question mark stands for one character; Bob on Alpha comes in through Robert's
        // address.
        QTest::newRow("question mark") << "R?bert" << QStringList{"Robert@Bravo", "Bob@Alpha"};
        // The brackets match themselves, so "[x]Ann" is found and "xAnn" is not.
        QTest::newRow("brackets are literal") << "[x]*" << QStringList{"[x]Ann@Alpha"};
        QTest::newRow("no match") << "Zed" << QStringList{};
    }
    void playersMatchWildcardsAnyCaseWithAliasesByIp()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, found);
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        HistoryBatch b;
        // Four names spread over the two servers and two addresses, plus two names that differ
        // only by brackets.
        b.players = {PlayerSighting{100, Alpha, "Bob", "10.0.0.1", true},
                     PlayerSighting{200, Alpha, "Bobby", "10.0.0.2", true},
                     PlayerSighting{300, Bravo, "Robert", "10.0.0.1", true},
                     PlayerSighting{400, Bravo, "Bob", "10.0.0.9", true},
                     PlayerSighting{50, Alpha, "[x]Ann", "10.0.0.5", true},
                     PlayerSighting{60, Alpha, "xAnn", "10.0.0.6", true}};
        QVERIFY(store.write(b));
        QStringList got;
        for (const PlayerRecord& p : store.players(pattern, 100))
            got.append(p.name + QLatin1Char('@') + p.server);
        QCOMPARE(got, found);
    }

    void sightingsCountSessionsAndStretchTheSeenTimes()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        // Seen in a packet (a session already going), packets again, then a new join.
        QVERIFY(store.write(playersBatch({PlayerSighting{500, Alpha, "Bob", "10.0.0.1", false}})));
        QVERIFY(store.write(playersBatch({PlayerSighting{560, Alpha, "Bob", "10.0.0.1", false}})));
        QVERIFY(store.write(playersBatch({PlayerSighting{900, Alpha, "Bob", "10.0.0.1", true}})));
        // An imported older join moves the first sighting back and counts its session.
        QVERIFY(store.write(playersBatch({PlayerSighting{100, Alpha, "Bob", "10.0.0.1", true}})));
        const QList<PlayerRecord> r = store.players(QStringLiteral("bob"), 10);
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0].firstSeen, 100);
        QCOMPARE(r[0].lastSeen, 900);
        // Three sessions: the one seen in packets, the join at 900 and the imported join at 100.
        QCOMPARE(r[0].sessions, 3);
    }

    void actionsNewestFirstFilteredByServerOriginAndText()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        HistoryBatch b;
        // Times 1 to 4, two origins that begin with "script", and one line holding "Bob".
        b.actions = {ActionRecord{1, Alpha, "command line", "/kick 3"},
                     ActionRecord{2, Bravo, "script on join.txt", "/say hi"},
                     ActionRecord{3, Alpha, "scripted", "/say x"}, ActionRecord{4, Alpha, "timer t1", "/say Bob"}};
        QVERIFY(store.write(b));
        auto lines = [&](ActionFilter f) {
            QStringList out;
            for (const ActionRow& a : store.actions(f))
                out.append(a.origin + QLatin1Char('|') + a.line);
            return out;
        };
        ActionFilter all;
        // With no filter, every action comes back, newest first.
        QCOMPARE(lines(all), (QStringList{"timer t1|/say Bob", "scripted|/say x", "script on join.txt|/say hi",
                                          "command line|/kick 3"}));
        ActionFilter two;
        two.limit = 2;
        QCOMPARE(lines(two).size(), 2);
        ActionFilter script;
        script.origin = QStringLiteral("script");
        // The origin matches by its start: "script on join.txt" is found, "scripted" is not.
        QCOMPARE(lines(script), QStringList{"script on join.txt|/say hi"});
        ActionFilter alpha;
        alpha.server = QStringLiteral("Alpha");
        alpha.contains = QStringLiteral("BOB");
        // The text filter ignores case, and the server filter leaves out Bravo's line.
        QCOMPARE(lines(alpha), QStringList{"timer t1|/say Bob"});
    }

    void commandHistoryKeepsTheNewestThousandPerTab()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        HistoryBatch b;
        // Five more commands than the cap for tab A, "/say 0" to "/say 1004", then one for tab B.
        for (int i = 0; i < SqliteHistoryStore::MaxCommandsPerTab + 5; ++i)
            b.commands.append(CommandRecord{QStringLiteral("A"), QStringLiteral("/say %1").arg(i)});
        b.commands.append(CommandRecord{QStringLiteral("B"), QStringLiteral("/kick 1")});
        QVERIFY(store.write(b));
        const QStringList a = store.commands(QStringLiteral("A"), 5000);
        QCOMPARE(a.size(), SqliteHistoryStore::MaxCommandsPerTab);
        // The newest thousand are kept, "/say 5" to "/say 1004", listed newest first.
        QCOMPARE(a.first(), QStringLiteral("/say 1004"));
        QCOMPARE(a.last(), QStringLiteral("/say 5"));
        QCOMPARE(store.commands(QStringLiteral("B"), 10), QStringList{"/kick 1"});
        // An empty tab name lists every tab together, newest first: B's line was written last.
        QCOMPARE(store.commands(QString(), 2), (QStringList{"/kick 1", "/say 1004"}));
    }

    void retentionDropsOldRowsAndTheOldestBeyondTheCap()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        HistoryBatch b;
        // 6000 lines at seconds 0 to 5999, all with the word "words".
        for (int i = 0; i < 6000; ++i)
            b.lines.append(line(i, Alpha, "some words to fill the file with lines"));
        b.actions = {ActionRecord{10, Alpha, "command line", "/old"},
                     ActionRecord{5000, Alpha, "command line", "/new"}};
        b.players = {PlayerSighting{10, Alpha, "Old", "1.1.1.1", true},
                     PlayerSighting{5000, Alpha, "New", "1.1.1.2", true}};
        QVERIFY(store.write(b));
        // Cutoff 3000: the lines at 0 to 2999 go and 3000 stay, along with the action and the
        // player at 5000.
        while (store.pruneStep(3000, 0)) {
        }
        SearchQuery q;
        q.words = QStringLiteral("words");
        QCOMPARE(store.search(q).total, 3000);
        QCOMPARE(store.actions(ActionFilter{}).size(), 1);
        // Only the player seen at 5000 is left.
        QCOMPARE(store.players(QStringLiteral("*"), 10).size(), 1);

        // Beyond the cap the oldest lines go until the file fits.
        const qint64 cap = store.usedBytes() / 2;
        // A cap of half the used bytes forces the oldest lines out step by step.
        while (store.pruneStep(0, cap)) {
        }
        QVERIFY(store.usedBytes() <= cap);
        const SearchResult left = store.search(q);
        // Some lines are gone and some are kept.
        QVERIFY(left.total > 0 && left.total < 3000);
        QCOMPARE(left.hits.first().time, 5999); // the newest stay
    }

    // The cap holds without an age limit, whichever table fills the file: the oldest of every table
    // go (actions and players no later than the lines), the newest stay.
    void theCapRemovesTheOldestOfEveryTable_data()
    {
        // The row counts of each table; one test row fills all three, others fill just one.
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("players");
        QTest::addColumn<int>("actions");
        QTest::newRow("lines, players and actions") << 8000 << 8000 << 8000;
        QTest::newRow("players only") << 0 << 20000 << 0;
        QTest::newRow("actions only") << 0 << 0 << 20000;
        QTest::newRow("players beside a few lines") << 10 << 20000 << 10;
    }
    void theCapRemovesTheOldestOfEveryTable()
    {
        QFETCH(int, lines);
        QFETCH(int, players);
        QFETCH(int, actions);
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        HistoryBatch b;
        // Row i of every table is from second i: the tables age together.
        for (int i = 0; i < lines; ++i)
            b.lines.append(LineRecord{i, Alpha, LineKind::Chat, QStringLiteral("[Bob] some words w%1").arg(i)});
        for (int i = 0; i < players; ++i)
            b.players.append(
                PlayerSighting{i, Alpha, QStringLiteral("Player%1").arg(i), QStringLiteral("10.0.0.1"), true});
        for (int i = 0; i < actions; ++i)
            b.actions.append(ActionRecord{i, Alpha, QStringLiteral("command line"), QStringLiteral("/say %1").arg(i)});
        // A single command line, which has to outlast everything else.
        b.commands = {CommandRecord{QStringLiteral("Alpha"), QStringLiteral("/say kept")}};
        QVERIFY(store.write(b));
        // Half the bytes, with no age cutoff.
        const qint64 cap = store.usedBytes() / 2;
        int steps = 0;
        // The loop must end; 1000 steps is the bound the test accepts.
        while (store.pruneStep(0, cap))
            QVERIFY(++steps < 1000);
        QVERIFY2(store.usedBytes() <= cap, qPrintable(QString::number(store.usedBytes())));

        SearchQuery words;
        words.words = QStringLiteral("words");
        const SearchResult left = store.search(words);
        // A table of many rows keeps its newest; a few rows as old as the oldest of another go.
        constexpr int Many = 8000;
        // max(…, 1) turns "fewer than 0" into "none at all" for a table that was empty.
        QVERIFY(left.total < std::max(lines, 1));
        // Only a table of 8000 rows or more keeps anything; the 10 lines beside 20000 players are
        // as old as the oldest players and go.
        QCOMPARE(left.total > 0, lines >= Many);
        if (left.total > 0)
            QCOMPARE(left.hits.first().time, lines - 1);
        const QList<PlayerRecord> seen = store.players(QStringLiteral("*"), 100000);
        QVERIFY(seen.size() < std::max(players, 1));
        QCOMPARE(!seen.isEmpty(), players >= Many);
        // The newest player stays; with lines kept, no player is older than the second before the
        // oldest kept line, lines - left.total.
        if (!seen.isEmpty()) {
            QCOMPARE(seen.first().lastSeen, players - 1);
            // Players older than every line kept are gone.
            if (lines > 0 && left.total > 0)
                QVERIFY(std::none_of(seen.begin(), seen.end(),
                                     [&](const PlayerRecord& p) { return p.lastSeen < lines - left.total - 1; }));
        }
        // A limit past every row, so the size counts all the actions left.
        ActionFilter all;
        all.limit = 100000;
        const QList<ActionRow> done = store.actions(all);
        QVERIFY(done.size() < std::max(actions, 1));
        QCOMPARE(!done.isEmpty(), actions >= Many);
        if (!done.isEmpty())
            QCOMPARE(done.first().time, actions - 1);
        // The command lines go only when nothing else is left.
        QCOMPARE(store.commands(QString(), 10), QStringList{"/say kept"});
    }

    // Counts come back by server name, then time; a step gives each server's highest count of each
    // step at the step's start. A server that moved to another address is still one server by name.
    void playerSamplesByServerThenTimeAndBySteps_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("expected");
        // Sorted by server name, then time; Alpha's sample at 6020 comes from another address and
        // is still Alpha's.
        QTest::newRow("every count") << QString() << qint64(0) << qint64(0) << 0
                                     << QStringList{"Alpha@6000=3", "Alpha@6010=5", "Alpha@6020=6", "Alpha@6070=4",
                                                    "Alpha@9000=1", "Bravo@6005=7", "Bravo@6065=2"};
        QTest::newRow("one server, both ends kept") << "Alpha" << qint64(6010) << qint64(6070) << 0
                                                    << QStringList{"Alpha@6010=5", "Alpha@6020=6", "Alpha@6070=4"};
        // Minutes begin at 6000 and 6060: Alpha's highest in 6000 is 6, from 6020, while Bravo's
        // 6005 gives 6000=7.
        QTest::newRow("a minute's highest")
            << QString() << qint64(0) << qint64(0) << 60
            << QStringList{"Alpha@6000=6", "Alpha@6060=4", "Alpha@9000=1", "Bravo@6000=7", "Bravo@6060=2"};
        // 6005 - 6005 % 3600 = 3600, where Bravo's highest is 7.
        QTest::newRow("an hour's highest, one server")
            << "Bravo" << qint64(0) << qint64(0) << 3600 << QStringList{"Bravo@3600=7"};
        // 6065 and 6070 are both inside the range, across the two servers.
        QTest::newRow("a range across servers")
            << QString() << qint64(6065) << qint64(6070) << 0 << QStringList{"Alpha@6070=4", "Bravo@6065=2"};
        // An unknown server gives an empty list even with a step.
        QTest::newRow("no such server") << "Charlie" << qint64(0) << qint64(0) << 60 << QStringList{};
    }
    void playerSamplesByServerThenTimeAndBySteps()
    {
        QFETCH(QString, server);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(int, step);
        QFETCH(QStringList, expected);
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        // Same name, another address: the store has to fold it into Alpha.
        const HistoryServer moved{QStringLiteral("Alpha"), QStringLiteral("127.0.0.2:23073")};
        QVERIFY(store.write(samplesBatch({{6000, Alpha, 3},
                                          {6005, Bravo, 7},
                                          {6010, Alpha, 5},
                                          {6020, moved, 6},
                                          {6065, Bravo, 2},
                                          {6070, Alpha, 4},
                                          {9000, Alpha, 1}})));
        // The SampleQuery fields in order: server, from, to, step.
        QCOMPARE(sampleTexts(store.playerSamples(SampleQuery{server, from, to, step})), expected);
    }

    // A day before the newest count the counts are kept one a minute (its highest, at its start), in
    // bounded steps; the last day stays as recorded, and thinning again changes nothing.
    void countsOlderThanADayAreThinnedToOnePerMinute()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Three days back, with now % 60 taken off; 3 * 86400 is a multiple of 60, so start falls
        // on a minute.
        const qint64 start = now - 3 * 86400 - now % 60;
        QList<PlayerSample> old;
        QMap<qint64, int> highest; // Alpha's minute -> its highest count
        for (int i = 0; i < 24000; ++i) {
            // Two seconds apart from start + 1, so each minute holds 30 samples and 24000 samples
            // span 48000 seconds, all older than a day.
            const qint64 t = start + 2 * i + 1;
            // Counts from 0 to 12, which vary within each minute, so the highest has to be chosen.
            const int players = (i * 7) % 13;
            old.append({t, Alpha, players});
            // A sample at start + 61, for example, falls in the minute start + 60.
            highest[t - t % 60] = std::max(highest.value(t - t % 60), players);
        }
        // Within the last hour, so these stay as recorded, even two samples one second apart.
        const QList<PlayerSample> recent{{now - 3600, Alpha, 3}, {now - 3599, Alpha, 8}, {now - 3598, Bravo, 1}};
        // Bravo's two old samples at start + 17 and start + 19 share one minute, which keeps 6.
        QVERIFY(store.write(
            samplesBatch(old + QList<PlayerSample>{{start + 17, Bravo, 4}, {start + 19, Bravo, 6}} + recent)));
        int steps = 0;
        // pruneStep(0, 0) removes nothing by age or size and only thins; it must still end.
        while (store.pruneStep(0, 0))
            QVERIFY(++steps < 100);
        // steps counts the calls that returned true, so at least one means the thinning took more
        // than a single call.
        QVERIFY2(steps >= 1, "the thinning went in one step");

        QStringList expected;
        for (auto it = highest.cbegin(); it != highest.cend(); ++it)
            expected.append(QStringLiteral("Alpha@%1=%2").arg(it.key()).arg(it.value()));
        // After Alpha's minutes come its two recent samples, then Bravo's minute at start and its
        // recent one.
        expected +=
            QStringList{QStringLiteral("Alpha@%1=3").arg(now - 3600), QStringLiteral("Alpha@%1=8").arg(now - 3599),
                        QStringLiteral("Bravo@%1=6").arg(start), QStringLiteral("Bravo@%1=1").arg(now - 3598)};
        QCOMPARE(sampleTexts(store.playerSamples(SampleQuery{})), expected);
        // Thinning again finds nothing to do, and the samples stay the same.
        QVERIFY(!store.pruneStep(0, 0));
        QCOMPARE(sampleTexts(store.playerSamples(SampleQuery{})), expected);
    }

    // Counts go by age like lines, and past the cap the oldest go first.
    void countsGoByAgeAndTheOldestPastTheCap()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The bytes of an empty layout, so the cap below is set on what the samples added.
        const qint64 empty = store.usedBytes(); // the layout's own pages
        QList<PlayerSample> samples;
        // 8000 samples one second apart up to now - 1, Alpha on odd i and Bravo on even i.
        for (int i = 0; i < 8000; ++i)
            samples.append({now - 8000 + i, i % 2 ? Alpha : Bravo, i % 30});
        QVERIFY(store.write(samplesBatch(samples)));
        // The cutoff now - 6000 keeps i from 2000 to 7999.
        while (store.pruneStep(now - 6000, 0)) {
        }
        QList<PlayerSample> left = store.playerSamples(SampleQuery{});
        // 6000 left over both servers, 3000 of them Alpha's.
        QCOMPARE(left.size(), 6000);
        QVERIFY(std::all_of(left.begin(), left.end(), [&](const PlayerSample& s) { return s.time >= now - 6000; }));

        // The empty layout plus half of what the samples take.
        const qint64 cap = empty + (store.usedBytes() - empty) / 2;
        int steps = 0;
        while (store.pruneStep(0, cap))
            QVERIFY(++steps < 1000);
        QVERIFY(store.usedBytes() <= cap);
        left = store.playerSamples(SampleQuery{QStringLiteral("Alpha"), 0, 0, 0});
        // Alpha had 3000 samples, so fewer means the cap took some.
        QVERIFY2(!left.isEmpty() && left.size() < 3000, qPrintable(QString::number(left.size())));
        QCOMPARE(left.last().time, now - 1); // the newest stay
        // Alpha's samples are two seconds apart and end at now - 1, so with n left the first is
        // now - 2n + 1; with n = 1000 that is now - 1999.
        QCOMPARE(left.first().time, now - left.size() * 2 + 1);
    }

    void importKeyIsWrittenWithItsBatch()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        // A file never imported reads as not imported.
        QVERIFY(!store.wasImported(QStringLiteral("logs/a.txt")));
        HistoryBatch b;
        // The import key is written in the same batch as the lines it brought.
        b.imported = true;
        b.importKey = QStringLiteral("logs/a.txt");
        b.lines = {line(5, Alpha, "old")};
        QVERIFY(store.write(b));
        QVERIFY(store.wasImported(QStringLiteral("logs/a.txt")));
        QCOMPARE(store.liveSince(), 0); // imported lines do not start live recording
        // The first live write sets liveSince to its time, 50.
        QVERIFY(store.write(linesBatch({line(50, Alpha, "live")})));
        QCOMPARE(store.liveSince(), 50);
    }

    void linesWrittenOutOfTimeOrderComeBackByTime()
    {
        // Old logs are imported after newer lines were recorded, and a clock may step back.
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        // Live lines first at 2000 and 2001; the older ones written after them must still sort by
        // time.
        QVERIFY(store.write(linesBatch({line(2000, Alpha, "mark live one"), line(2001, Alpha, "mark live two")})));
        QVERIFY(store.write(linesBatch({line(1000, Alpha, "mark old one"), line(2000, Alpha, "mark old same second"),
                                        line(1500, Bravo, "mark old two")})));
        SearchQuery q;
        q.words = QStringLiteral("mark");
        QStringList got;
        for (const SearchHit& h : store.search(q).hits)
            got.append(QString::number(h.time) + QLatin1Char(' ') + h.text);
        // Newest first; within second 2000 the line written later comes first.
        QCOMPARE(got, (QStringList{"2001 mark live two", "2000 mark old same second", "2000 mark live one",
                                   "1500 mark old two", "1000 mark old one"}));
        q.from = 1200;
        q.to = 2000;
        // From 1200 to 2000 inclusive: 1500 and the two lines at 2000.
        QCOMPARE(store.search(q).total, 3);
        // The context of a line is its own server's lines around it in time, within ten minutes.
        auto context = [&](const char* words) {
            // A search limited to Alpha, whose newest hit gives the line to open.
            const SearchResult r = store.search(SearchQuery{QString::fromUtf8(words), QStringLiteral("Alpha")});
            QStringList around;
            for (const SearchHit& h : store.context(r.hits.value(0).id, 5))
                around.append(h.text);
            return around;
        };
        // Alpha's lines within ten minutes, in time order; "mark old one" is 1000 seconds away.
        QCOMPARE(context("live one"), (QStringList{"mark live one", "mark old same second", "mark live two"}));
        // The nearest other Alpha line is 1000 seconds later, so the line stands alone.
        QCOMPARE(context("old one"), QStringList{"mark old one"});
    }

    // Faults: a store that cannot be opened says why; a damaged one is moved aside and replaced.
    void aPathThatCannotHoldAFileFailsToOpen()
    {
        // A directory in the file's place, so SQLite cannot open it.
        QVERIFY(QDir().mkpath(path())); // a folder where the file should be
        SqliteHistoryStore store(path());
        QVERIFY(!store.open());
        QVERIFY(!store.lastError().isEmpty());
    }

    void aFileOfANewerLayoutIsLeftAlone()
    {
        {
            SqliteHistoryStore store(path());
            QVERIFY(store.open());
            QVERIFY(store.write(linesBatch({line(1, Alpha, "kept as it is")})));
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
            db.setDatabaseName(path());
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Raises the file's layout number behind the store's back.
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=7")));
            db.close();
        }
        // The connection is removed only after the scope, once its handle is gone.
        QSqlDatabase::removeDatabase(QStringLiteral("newer"));
        SqliteHistoryStore store(path());
        // Opening fails with a message instead of changing the file.
        QVERIFY(!store.open());
        QVERIFY2(store.lastError().contains(QStringLiteral("newer version")), qPrintable(store.lastError()));
        QVERIFY(store.notice().isEmpty()); // not taken for damaged, not moved aside
        // Nothing is renamed as damaged.
        QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("*damaged*")}).isEmpty());
    }

    void aDamagedFileIsMovedAsideWithItsDate()
    {
        {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 8192 bytes that are no SQLite file.
            f.write(QByteArray(8192, 'x'));
        }
        SqliteHistoryStore store(path());
        // Opening succeeds on a new file, with a notice.
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        QVERIFY(store.notice().contains(QStringLiteral("damaged")));
        const QStringList aside = QDir(m_dir.path()).entryList({QStringLiteral("history-damaged-*.db")});
        QCOMPARE(aside.size(), 1);
        // The name of the moved file carries today's date.
        QVERIFY(aside[0].contains(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
        // The moved file keeps its bytes unchanged.
        QCOMPARE(fileBytes(m_dir.filePath(aside[0])), QByteArray(8192, 'x'));
        // The new file takes writes at once.
        QVERIFY(store.write(linesBatch({line(1, Alpha, "fresh")})));
    }

    void aFileLockedByAnotherProgramFailsTheWrite()
    {
        SqliteHistoryStore store(path(), 50);
        QVERIFY(store.open());
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(path());
            QVERIFY(other.open());
            QSqlQuery q(other);
            // An exclusive transaction holding a write keeps the store from writing until the
            // rollback.
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO meta(key, value) VALUES('x', 'y')")));
            // The write fails, and says why, instead of waiting.
            QVERIFY(!store.write(linesBatch({line(1, Alpha, "blocked")})));
            QVERIFY(!store.lastError().isEmpty());
            // Moderation writes fail the same way.
            QVERIFY(!store.writeModeration(moderation(1)));
            // The rollback releases the lock before the store is tried again.
            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        // Nothing half-written, and the store works again once the lock is gone.
        SearchQuery q;
        q.words = QStringLiteral("blocked");
        // The failed batch left nothing behind.
        QCOMPARE(store.search(q).total, 0);
        QVERIFY(store.write(linesBatch({line(2, Alpha, "blocked no more")})));
        QCOMPARE(store.search(q).total, 1);
        // The failed moderation batch left no entries and no changes.
        QVERIFY(store.moderationEntries(ModKind::Ban, true, 0).isEmpty());
        QVERIFY(store.moderationChanges(QStringLiteral("ban0")).isEmpty());
        QVERIFY(store.writeModeration(moderation(1)));
        QCOMPARE(store.moderationEntries(ModKind::Ban, true, 0).size(), 1);
    }

    // Retention, by age and by size, leaves the moderation records alone, however old and large:
    // everything else goes, they all stay, and the steps come to an end.
    void retentionLeavesTheModerationRecordsAlone()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        HistoryBatch b;
        // 3000 lines at 100 to 3099, all older than the cutoff below.
        for (int i = 0; i < 3000; ++i)
            b.lines.append(line(100 + i, Alpha, "some words to fill the file with lines"));
        b.actions = {ActionRecord{100, Alpha, "command line", "/say hi"}};
        b.players = {PlayerSighting{100, Alpha, "Bob", "1.1.1.1", true}};
        b.commands = {CommandRecord{QStringLiteral("Alpha"), QStringLiteral("/say hi")}};
        QVERIFY(store.write(b));
        constexpr int Entries = 400;
        // 400 bans, each with one change and one hit.
        QVERIFY(store.writeModeration(moderation(Entries)));
        const qint64 before = store.usedBytes();
        int steps = 0;
        // A cutoff of 1000000 and a cap of 1 byte, which can never be met; the steps still have to
        // end.
        while (store.pruneStep(1000000, 1))
            QVERIFY(++steps < 1000);
        // Pruning freed room although the cap was not reached.
        QVERIFY(store.usedBytes() < before);
        SearchQuery q;
        q.words = QStringLiteral("words");
        QCOMPARE(store.search(q).total, 0);
        QVERIFY(store.actions(ActionFilter{}).isEmpty());
        QVERIFY(store.commands(QString(), 10).isEmpty());
        // Every entry and change stays, as written; the hits went with the lines they were seen in.
        const ModerationBatch kept = moderation(Entries);
        // The entries come back as moderation(Entries) builds them, newest first.
        QCOMPARE(store.moderationEntries(ModKind::Ban, true, 0), kept.entries);
        for (int i : {0, Entries - 1}) {
            const QString id = QStringLiteral("ban%1").arg(i);
            QCOMPARE(store.moderationChanges(id).size(), 1);
            // The first and last bans both keep their change and lose their hit.
            QCOMPARE(store.watchHits(id, 0).size(), 0);
        }
    }

    // A file of the first layout (lines, players, actions, commands only) gains the moderation
    // tables when opened, and keeps every record it held.
    void aFileOfTheFirstLayoutIsBroughtUpKeepingItsRecords()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("first"));
            db.setDatabaseName(path());
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Runs each statement of FirstLayout, which fills the tables with one record each.
            for (const char* sql : FirstLayout)
                QVERIFY2(q.exec(QString::fromLatin1(sql)), sql);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("first"));
        // The file reads as layout 1 before the store opens it.
        QCOMPARE(userVersion(path()), 1);
        {
            SqliteHistoryStore store(path());
            QVERIFY2(store.open(), qPrintable(store.lastError()));
            // Bringing the layout up is no damage, so there is no notice.
            QVERIFY(store.notice().isEmpty());
            SearchQuery q;
            q.words = QStringLiteral("hello");
            const SearchResult found = store.search(q);
            QCOMPARE(found.total, 1);
            QCOMPARE(found.hits[0].text, QStringLiteral("[Bob] hello from the first layout"));
            QCOMPARE(found.hits[0].time, 1000);
            QCOMPARE(found.hits[0].server, QStringLiteral("Alpha"));
            QCOMPARE(store.players(QStringLiteral("bob"), 10).size(), 1);
            QCOMPARE(store.actions(ActionFilter{}).size(), 1);
            QCOMPARE(store.commands(QStringLiteral("Alpha"), 10), QStringList{"/say old"});
            // liveSince comes from the meta row the first layout held.
            QCOMPARE(store.liveSince(), 1000);
            // New lines follow the old ones, and the moderation tables are there.
            QVERIFY(store.write(linesBatch({line(1000, Alpha, "[Ann] hello again")})));
            QCOMPARE(store.search(q).total, 2);
            QVERIFY(store.writeModeration(moderation(2)));
            // The moderation tables exist and read back what was written.
            QCOMPARE(store.moderationEntries(ModKind::Ban, false, 0), moderation(2).entries);
            QVERIFY(store.write(samplesBatch({{1000, Alpha, 4}})));
            QCOMPARE(sampleTexts(store.playerSamples(SampleQuery{})), QStringList{"Alpha@1000=4"});
        }
        // Once the store is closed, the file carries the current layout number.
        QCOMPARE(userVersion(path()), SqliteHistoryStore::SchemaVersion);
        // A second open of the upgraded file works and keeps both new and old records.
        SqliteHistoryStore again(path());
        QVERIFY2(again.open(), qPrintable(again.lastError()));
        QCOMPARE(again.moderationEntries(ModKind::Ban, true, 0).size(), 2);
        QCOMPARE(again.actions(ActionFilter{}).size(), 1);
    }
};

// A GUI-less main runs every slot of the class, each data row on its own.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_history_store.moc"
