#include "history/sqlite_history_store.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace morva;

namespace {

const HistoryServer Alpha{QStringLiteral("Alpha"), QStringLiteral("127.0.0.1:23073")};
const HistoryServer Bravo{QStringLiteral("Bravo"), QStringLiteral("127.0.0.1:23074")};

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

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(morva::SearchQuery)

class TestHistoryStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("history.db")); }

    // A store holding a small, known history.
    std::unique_ptr<SqliteHistoryStore> filled()
    {
        auto store = std::make_unique<SqliteHistoryStore>(path());
        if (!store->open())
            return nullptr;
        HistoryBatch b;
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
        QTest::newRow("one word, any case")
            << q("HELLO")
            << QStringList{"Žluťoučký kůň hello", "/say HELLO again", "[Ann] hello there", "[Bob] hello World"}
            << qint64(4);
        QTest::newRow("every word") << q("hello bob") << QStringList{"[Bob] hello World"} << qint64(1);
        QTest::newRow("word start with a star") << q("hel* wor*") << QStringList{"[Bob] hello World"} << qint64(1);
        QTest::newRow("word start without a star") << q("hel") << QStringList{} << qint64(0);
        QTest::newRow("not inside a word") << q("ello") << QStringList{} << qint64(0);
        QTest::newRow("accented") << q("KŮŇ") << QStringList{"Žluťoučký kůň hello"} << qint64(1);
        QTest::newRow("dotted address") << q("10.0.0.1") << QStringList{"Bob joining game (10.0.0.1:23073)"}
                                        << qint64(1);
        QTest::newRow("no word at all") << q("  ") << QStringList{} << qint64(0);
        QTest::newRow("punctuation only") << q("!! ..") << QStringList{} << qint64(0);
        QTest::newRow("query syntax is text") << q("hello OR NEAR( \"*") << QStringList{} << qint64(0);
        QTest::newRow("minus and colon") << q("-bob text:x") << QStringList{} << qint64(0);
        SearchQuery server = q("hello");
        server.server = QStringLiteral("Bravo");
        QTest::newRow("one server") << server << QStringList{"[Ann] hello there"} << qint64(1);
        SearchQuery range = q("hello");
        range.from = 1001;
        range.to = 1005;
        QTest::newRow("time range") << range << QStringList{"/say HELLO again", "[Ann] hello there"} << qint64(2);
        SearchQuery kind = q("bob");
        kind.kind = int(LineKind::TeamChat);
        QTest::newRow("one kind") << kind << QStringList{"(TEAM)[Bob] flag at base"} << qint64(1);
        SearchQuery few = q("hello");
        few.limit = 2;
        QTest::newRow("total counts beyond the limit")
            << few << QStringList{"Žluťoučký kůň hello", "/say HELLO again"} << qint64(4);
        SearchQuery fewOnServer = few;
        fewOnServer.server = QStringLiteral("Alpha");
        fewOnServer.limit = 1;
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
        QTest::newRow("star") << "bob*" << QStringList{"Bob@Bravo", "Bobby@Alpha", "Bob@Alpha", "Robert@Bravo"};
        QTest::newRow("question mark") << "R?bert" << QStringList{"Robert@Bravo", "Bob@Alpha"};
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
        QCOMPARE(r[0].sessions, 3);
    }

    void actionsNewestFirstFilteredByServerOriginAndText()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        HistoryBatch b;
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
        QCOMPARE(lines(all), (QStringList{"timer t1|/say Bob", "scripted|/say x", "script on join.txt|/say hi",
                                          "command line|/kick 3"}));
        ActionFilter two;
        two.limit = 2;
        QCOMPARE(lines(two).size(), 2);
        ActionFilter script;
        script.origin = QStringLiteral("script");
        QCOMPARE(lines(script), QStringList{"script on join.txt|/say hi"});
        ActionFilter alpha;
        alpha.server = QStringLiteral("Alpha");
        alpha.contains = QStringLiteral("BOB");
        QCOMPARE(lines(alpha), QStringList{"timer t1|/say Bob"});
    }

    void commandHistoryKeepsTheNewestThousandPerTab()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        HistoryBatch b;
        for (int i = 0; i < SqliteHistoryStore::MaxCommandsPerTab + 5; ++i)
            b.commands.append(CommandRecord{QStringLiteral("A"), QStringLiteral("/say %1").arg(i)});
        b.commands.append(CommandRecord{QStringLiteral("B"), QStringLiteral("/kick 1")});
        QVERIFY(store.write(b));
        const QStringList a = store.commands(QStringLiteral("A"), 5000);
        QCOMPARE(a.size(), SqliteHistoryStore::MaxCommandsPerTab);
        QCOMPARE(a.first(), QStringLiteral("/say 1004"));
        QCOMPARE(a.last(), QStringLiteral("/say 5"));
        QCOMPARE(store.commands(QStringLiteral("B"), 10), QStringList{"/kick 1"});
        QCOMPARE(store.commands(QString(), 2), (QStringList{"/kick 1", "/say 1004"}));
    }

    void retentionDropsOldRowsAndTheOldestBeyondTheCap()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        HistoryBatch b;
        for (int i = 0; i < 6000; ++i)
            b.lines.append(line(i, Alpha, "some words to fill the file with lines"));
        b.actions = {ActionRecord{10, Alpha, "command line", "/old"},
                     ActionRecord{5000, Alpha, "command line", "/new"}};
        b.players = {PlayerSighting{10, Alpha, "Old", "1.1.1.1", true},
                     PlayerSighting{5000, Alpha, "New", "1.1.1.2", true}};
        QVERIFY(store.write(b));
        while (store.pruneStep(3000, 0)) {
        }
        SearchQuery q;
        q.words = QStringLiteral("words");
        QCOMPARE(store.search(q).total, 3000);
        QCOMPARE(store.actions(ActionFilter{}).size(), 1);
        QCOMPARE(store.players(QStringLiteral("*"), 10).size(), 1);

        // Beyond the cap the oldest lines go until the file fits.
        const qint64 cap = store.usedBytes() / 2;
        while (store.pruneStep(0, cap)) {
        }
        QVERIFY(store.usedBytes() <= cap);
        const SearchResult left = store.search(q);
        QVERIFY(left.total > 0 && left.total < 3000);
        QCOMPARE(left.hits.first().time, 5999); // the newest stay
    }

    // The cap holds without an age limit, whichever table fills the file: the oldest of every table
    // go (actions and players no later than the lines), the newest stay.
    void theCapRemovesTheOldestOfEveryTable_data()
    {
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
        b.commands = {CommandRecord{QStringLiteral("Alpha"), QStringLiteral("/say kept")}};
        QVERIFY(store.write(b));
        const qint64 cap = store.usedBytes() / 2;
        int steps = 0;
        while (store.pruneStep(0, cap))
            QVERIFY(++steps < 1000);
        QVERIFY2(store.usedBytes() <= cap, qPrintable(QString::number(store.usedBytes())));

        SearchQuery words;
        words.words = QStringLiteral("words");
        const SearchResult left = store.search(words);
        // A table of many rows keeps its newest; a few rows as old as the oldest of another go.
        constexpr int Many = 8000;
        QVERIFY(left.total < std::max(lines, 1));
        QCOMPARE(left.total > 0, lines >= Many);
        if (left.total > 0)
            QCOMPARE(left.hits.first().time, lines - 1);
        const QList<PlayerRecord> seen = store.players(QStringLiteral("*"), 100000);
        QVERIFY(seen.size() < std::max(players, 1));
        QCOMPARE(!seen.isEmpty(), players >= Many);
        if (!seen.isEmpty()) {
            QCOMPARE(seen.first().lastSeen, players - 1);
            // Players older than every line kept are gone.
            if (lines > 0 && left.total > 0)
                QVERIFY(std::none_of(seen.begin(), seen.end(),
                                     [&](const PlayerRecord& p) { return p.lastSeen < lines - left.total - 1; }));
        }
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

    void importKeyIsWrittenWithItsBatch()
    {
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        QVERIFY(!store.wasImported(QStringLiteral("logs/a.txt")));
        HistoryBatch b;
        b.imported = true;
        b.importKey = QStringLiteral("logs/a.txt");
        b.lines = {line(5, Alpha, "old")};
        QVERIFY(store.write(b));
        QVERIFY(store.wasImported(QStringLiteral("logs/a.txt")));
        QCOMPARE(store.liveSince(), 0); // imported lines do not start live recording
        QVERIFY(store.write(linesBatch({line(50, Alpha, "live")})));
        QCOMPARE(store.liveSince(), 50);
    }

    void linesWrittenOutOfTimeOrderComeBackByTime()
    {
        // Old logs are imported after newer lines were recorded, and a clock may step back.
        SqliteHistoryStore store(path());
        QVERIFY(store.open());
        QVERIFY(store.write(linesBatch({line(2000, Alpha, "mark live one"), line(2001, Alpha, "mark live two")})));
        QVERIFY(store.write(linesBatch({line(1000, Alpha, "mark old one"), line(2000, Alpha, "mark old same second"),
                                        line(1500, Bravo, "mark old two")})));
        SearchQuery q;
        q.words = QStringLiteral("mark");
        QStringList got;
        for (const SearchHit& h : store.search(q).hits)
            got.append(QString::number(h.time) + QLatin1Char(' ') + h.text);
        QCOMPARE(got, (QStringList{"2001 mark live two", "2000 mark old same second", "2000 mark live one",
                                   "1500 mark old two", "1000 mark old one"}));
        q.from = 1200;
        q.to = 2000;
        QCOMPARE(store.search(q).total, 3);
        // The context of a line is its own server's lines around it in time, within ten minutes.
        auto context = [&](const char* words) {
            const SearchResult r = store.search(SearchQuery{QString::fromUtf8(words), QStringLiteral("Alpha")});
            QStringList around;
            for (const SearchHit& h : store.context(r.hits.value(0).id, 5))
                around.append(h.text);
            return around;
        };
        QCOMPARE(context("live one"), (QStringList{"mark live one", "mark old same second", "mark live two"}));
        QCOMPARE(context("old one"), QStringList{"mark old one"});
    }

    // Faults: a store that cannot be opened says why; a damaged one is moved aside and replaced.
    void aPathThatCannotHoldAFileFailsToOpen()
    {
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
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=7")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("newer"));
        SqliteHistoryStore store(path());
        QVERIFY(!store.open());
        QVERIFY2(store.lastError().contains(QStringLiteral("newer version")), qPrintable(store.lastError()));
        QVERIFY(store.notice().isEmpty()); // not taken for damaged, not moved aside
        QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("*damaged*")}).isEmpty());
    }

    void aDamagedFileIsMovedAsideWithItsDate()
    {
        {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'x'));
        }
        SqliteHistoryStore store(path());
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        QVERIFY(store.notice().contains(QStringLiteral("damaged")));
        const QStringList aside = QDir(m_dir.path()).entryList({QStringLiteral("history-damaged-*.db")});
        QCOMPARE(aside.size(), 1);
        QVERIFY(aside[0].contains(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
        QCOMPARE(fileBytes(m_dir.filePath(aside[0])), QByteArray(8192, 'x'));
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
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO meta(key, value) VALUES('x', 'y')")));
            QVERIFY(!store.write(linesBatch({line(1, Alpha, "blocked")})));
            QVERIFY(!store.lastError().isEmpty());
            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        // Nothing half-written, and the store works again once the lock is gone.
        SearchQuery q;
        q.words = QStringLiteral("blocked");
        QCOMPARE(store.search(q).total, 0);
        QVERIFY(store.write(linesBatch({line(2, Alpha, "blocked no more")})));
        QCOMPARE(store.search(q).total, 1);
    }
};

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_history_store.moc"
