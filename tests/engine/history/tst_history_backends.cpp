// The behaviour both history stores share, as one table of cases run against each: the same
// records written give the same answers from the local SQLite file and from PostgreSQL.
#include "history/postgres_history_store.h"
#include "history/sqlite_history_store.h"
#include "support/postgres_server.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace morva;
using morva::test::PostgresServer;

namespace {

// Runs the same checks against SqliteHistoryStore and PostgresHistoryStore, each test taking a
// Backend column so every case appears once per store. fresh() makes an opened, empty store,
// either a new numbered SQLite file or a newly created PostgreSQL database. STORE_OR_SKIP wraps
// fresh() so PostgreSQL rows skip when no server is available. The search table differs: its rows
// share one store per backend in m_searched, filled with searchedLines() on the first row and
// reused by the rest. Tests write HistoryBatch or ModerationBatch values and compare the store's
// read methods against expected lists.
enum class Backend { Sqlite, Postgres };

const HistoryServer Alpha{QStringLiteral("Alpha"), QStringLiteral("127.0.0.1:23073")};
const HistoryServer Bravo{QStringLiteral("Bravo"), QStringLiteral("127.0.0.1:23074")};
// Only PostgreSQL records carry this instance name; instanceOf() gives an empty string for SQLite.
const QString Instance = QStringLiteral("eu-west-1");

LineRecord line(qint64 t, const HistoryServer& s, const char* text, LineKind kind = LineKind::Other)
{
    return LineRecord{t, s, kind, QString::fromUtf8(text)};
}

// The lines every search case runs over, oldest first.
QList<LineRecord> searchedLines()
{
    // Times 1000 to 1009, split over Alpha and Bravo; search answers list them newest first, so
    // hello1 at 1006 leads the "HELLO" case.
    return {line(1000, Alpha, "[Bob] hello World", LineKind::Chat),
            line(1001, Alpha, "(TEAM)[Bob] flag at base", LineKind::TeamChat),
            line(1002, Bravo, "[Ann] hello there", LineKind::Chat),
            line(1003, Bravo, "Bob joining game (10.0.0.1:23073)", LineKind::JoinLeave),
            line(1004, Alpha, "(1) Bob killed (2) Ann with Ak-74", LineKind::Kill),
            line(1005, Alpha, "/say HELLO again", LineKind::Admin),
            line(1006, Alpha, "Žluťoučký kůň hello", LineKind::Other),
            line(1007, Bravo, "[Cid] see www.example.com or mail bob@mail.example.org", LineKind::Chat),
            line(1008, Bravo, "[Cid] I don't rocket-jump in v1.5", LineKind::Chat),
            line(1009, Bravo, "[Dee] 'quoted' \\slash & pipe|bar !bang", LineKind::Chat)};
}

ModEntry entry(const char* id, ModKind kind, qint64 start, qint64 lifted)
{
    ModEntry e;
    e.id = QString::fromLatin1(id);
    e.kind = kind;
    // The target is "name:" plus the id and the end is an hour after the start; lifted 0 marks an
    // entry still in force, as the lifted checks in the moderation test show.
    e.target = QStringLiteral("name:") + e.id;
    e.groups = {QStringLiteral("eu"), QStringLiteral("us")};
    // Single and double quotes in the reason check that the text comes back unchanged from each
    // store.
    e.reason = QStringLiteral("reason with 'quotes' and \"doubles\"");
    e.admin = QStringLiteral("local");
    e.origin = QStringLiteral("web alice");
    e.rank = 2;
    e.start = start;
    e.end = start + 3600;
    e.lifted = lifted;
    e.placed = {QStringLiteral("127.0.0.1:23073\t/unban 1.2.3.4")};
    return e;
}

} // namespace

// Lets Backend serve as a QTest column and a QFETCH value.
Q_DECLARE_METATYPE(Backend)

class TestHistoryBackends : public QObject {
    Q_OBJECT

    PostgresServer m_pg;
    QString m_pgProblem; // why the PostgreSQL rows cannot run
    QTemporaryDir m_dir;
    // Numbers the SQLite files (h1.db, h2.db, and so on), so each fresh store starts empty.
    int m_files = 0;
    // The search table's stores, filled once per backend.
    std::unique_ptr<HistoryStore> m_searched[2];

    // A new, empty, opened store; null (the row skipped or failed) when it cannot be had.
    std::unique_ptr<HistoryStore> fresh(Backend backend)
    {
        std::unique_ptr<HistoryStore> store;
        if (backend == Backend::Sqlite) {
            store = std::make_unique<SqliteHistoryStore>(m_dir.filePath(QStringLiteral("h%1.db").arg(++m_files)));
        } else {
            // No database is created while PostgreSQL is unavailable.
            if (!m_pgProblem.isEmpty())
                return nullptr;
            const QString db = m_pg.createDatabase();
            if (db.isEmpty()) {
                qWarning("%s", qPrintable(m_pg.errorString()));
                return nullptr;
            }
            store = std::make_unique<PostgresHistoryStore>(m_pg.socketUri(db), Instance);
        }
        // An open failure is logged and gives null, which the callers' QVERIFY turns into a failed
        // row.
        if (!store->open()) {
            qWarning("%s", qPrintable(store->lastError()));
            return nullptr;
        }
        return store;
    }

    static qint64 usedBytes(Backend backend, HistoryStore& store)
    {
        // The cast is chosen by backend alone, so the store passed must be the one made for that
        // backend.
        return backend == Backend::Sqlite ? static_cast<SqliteHistoryStore&>(store).usedBytes()
                                          : static_cast<PostgresHistoryStore&>(store).usedBytes();
    }

    // What a record of this backend names as its instance.
    static QString instanceOf(Backend backend) { return backend == Backend::Sqlite ? QString() : Instance; }

    static void addBackendColumn() { QTest::addColumn<Backend>("backend"); }
    // One row per backend for a test without a table of its own.
    static void bothBackends()
    {
        addBackendColumn();
        // Row names match the prefixes the table-driven tests give each backend.
        QTest::newRow("sqlite") << Backend::Sqlite;
        QTest::newRow("postgresql") << Backend::Postgres;
    }

// Expands into statements in the test's own scope and declares store there; the skip comes first,
// so no PostgreSQL database is made for a skipped row, and a null store fails the row.
#define STORE_OR_SKIP(store, backend)                                                                                  \
    if ((backend) == Backend::Postgres && !m_pgProblem.isEmpty())                                                      \
        QSKIP(qPrintable(m_pgProblem));                                                                                \
    auto store = fresh(backend);                                                                                       \
    QVERIFY(store)

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Without a server only the PostgreSQL rows skip; the SQLite rows still run.
        if (!PostgresServer::available()) {
            m_pgProblem = PostgresServer::unavailableReason();
            return;
        }
        QVERIFY2(m_pg.start(), qPrintable(m_pg.errorString()));
    }

    void searchFindsTheSameLinesOnBothStores_data()
    {
        addBackendColumn();
        QTest::addColumn<SearchQuery>("query");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<qint64>("total");
        struct Case {
            const char* name;
            SearchQuery query;
            QStringList texts;
            qint64 total;
        };
        // A query with only its words set; cases needing more fields are built after the table.
        auto q = [](const char* words) {
            SearchQuery s;
            s.words = QString::fromUtf8(words);
            return s;
        };
        const QString hello1 = QStringLiteral("Žluťoučký kůň hello");
        // Expected texts are listed newest first. Words match whole tokens in any case, a trailing
        // star makes a prefix, and either engine's query operators count as plain text: "hello |
        // ann" becomes the words hello and ann and finds Ann's line, while "!bob hello" finds
        // Bob's.
        QList<Case> cases = {
            {"one word, any case",
             q("HELLO"),
             {hello1, "/say HELLO again", "[Ann] hello there", "[Bob] hello World"},
             4},
            {"every word must match", q("hello bob"), {"[Bob] hello World"}, 1},
            {"word starts with a star", q("hel* wor*"), {"[Bob] hello World"}, 1},
            {"a start without a star is no word", q("hel"), {}, 0},
            {"not inside a word", q("ello"), {}, 0},
            {"accented, any case", q("ŽLUŤOUČKÝ KŮŇ"), {hello1}, 1},
            {"accents are not dropped", q("kun"), {}, 0},
            {"dotted address as words in a row", q("10.0.0.1"), {"Bob joining game (10.0.0.1:23073)"}, 1},
            {"address parts in another order", q("1.0.0.10"), {}, 0},
            {"a host name's part is a word",
             q("example"),
             {"[Cid] see www.example.com or mail bob@mail.example.org"},
             1},
            {"a mail address's part is a word",
             q("mail.example"),
             {"[Cid] see www.example.com or mail bob@mail.example.org"},
             1},
            {"hyphenated halves", q("jump rocket"), {"[Cid] I don't rocket-jump in v1.5"}, 1},
            {"apostrophe", q("don't"), {"[Cid] I don't rocket-jump in v1.5"}, 1},
            {"the word before an apostrophe", q("don"), {"[Cid] I don't rocket-jump in v1.5"}, 1},
            {"a number's part", q("5"), {"[Cid] I don't rocket-jump in v1.5"}, 1},
            {"prefix on the last of words in a row", q("rocket-ju*"), {"[Cid] I don't rocket-jump in v1.5"}, 1},
            {"no word at all", q("  "), {}, 0},
            {"punctuation only", q("!! .. & |"), {}, 0},
            {"sqlite query syntax is text", q("hello OR NEAR( \"*"), {}, 0},
            {"postgresql query syntax is text", q("hello | ann"), {"[Ann] hello there"}, 1},
            {"negation is text", q("!bob hello"), {"[Bob] hello World"}, 1},
            {"quotes and backslashes", q("'quoted' \\slash"), {"[Dee] 'quoted' \\slash & pipe|bar !bang"}, 1},
            {"a lone quote", q("'"), {}, 0},
            {"minus and colon", q("-bob text:x"), {}, 0},
        };
        SearchQuery server = q("hello");
        server.server = QStringLiteral("Bravo");
        cases.append({"one server", server, {"[Ann] hello there"}, 1});
        SearchQuery range = q("hello");
        // From 1001 to 1005 inclusive, "hello" hits 1002 and 1005, newest first.
        range.from = 1001;
        range.to = 1005;
        cases.append({"time range, bounds included", range, {"/say HELLO again", "[Ann] hello there"}, 2});
        SearchQuery kind = q("bob");
        kind.kind = int(LineKind::TeamChat);
        cases.append({"one kind", kind, {"(TEAM)[Bob] flag at base"}, 1});
        SearchQuery few = q("hello");
        few.limit = 2;
        // Limit 2 returns the two newest of the four hello lines (1006, 1005), while the total
        // stays 4.
        cases.append({"total counts beyond the limit", few, {hello1, "/say HELLO again"}, 4});
        SearchQuery fewOnServer = few;
        fewOnServer.server = QStringLiteral("Alpha");
        fewOnServer.limit = 1;
        // Alpha has hello at 1000, 1005 and 1006, so the total is 3, and limit 1 returns only
        // 1006.
        cases.append({"filtered total beyond the limit", fewOnServer, {hello1}, 3});
        // Every case becomes one row per backend, named like "sqlite: one word, any case".
        for (const Backend b : {Backend::Sqlite, Backend::Postgres})
            for (const Case& c : cases)
                QTest::addRow("%s: %s", b == Backend::Sqlite ? "sqlite" : "postgresql", c.name)
                    << b << c.query << c.texts << c.total;
    }
    void searchFindsTheSameLinesOnBothStores()
    {
        QFETCH(Backend, backend);
        QFETCH(SearchQuery, query);
        QFETCH(QStringList, texts);
        QFETCH(qint64, total);
        if (backend == Backend::Postgres && !m_pgProblem.isEmpty())
            QSKIP(qPrintable(m_pgProblem));
        // Indexed by the enum's value, 0 for SQLite and 1 for PostgreSQL; the reference lets the
        // first row fill the slot for the rows after it.
        std::unique_ptr<HistoryStore>& store = m_searched[int(backend)];
        if (!store) {
            store = fresh(backend);
            QVERIFY(store);
            HistoryBatch b;
            b.lines = searchedLines();
            // Written once; each later row only searches.
            QVERIFY2(store->write(b), qPrintable(store->lastError()));
        }
        const SearchResult r = store->search(query);
        QStringList got;
        for (const SearchHit& h : r.hits)
            got.append(h.text);
        QCOMPARE(got, texts);
        QCOMPARE(r.total, total);
    }

    // A word in very many lines of the shared store: its count is the database's estimate (close once
    // the table's statistics are taken), unless the exact figure is asked for; a word in few lines is
    // counted. The estimate's query carries the typed values as literals: a quote or a backslash in a
    // server's name stays text.
    void aCommonWordsCountIsEstimatedUnlessAskedExactly()
    {
        // PostgreSQL only, since the estimate comes from that database's statistics.
        if (!m_pgProblem.isEmpty())
            QSKIP(qPrintable(m_pgProblem));
        const QString db = m_pg.createDatabase();
        PostgresHistoryStore store(m_pg.socketUri(db), Instance);
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        // The name must come back as a plain value: the hits below carry it unchanged, and its
        // exact count is its own 25000.
        const HistoryServer hostile{QStringLiteral("Al'pha\\' OR '1'='1"), QStringLiteral("127.0.0.1:23075")};
        HistoryBatch b;
        // 30000 lines all hold "kill": the first 5000 are on Alpha and 25000 are on the hostile
        // server, and every thousandth reads "rare kill", 30 in all.
        for (int i = 0; i < 30000; ++i)
            b.lines.append(line(1000 + i, i < 5000 ? Alpha : hostile, i % 1000 == 0 ? "rare kill" : "common kill"));
        QVERIFY2(store.write(b), qPrintable(store.lastError()));
        // ANALYZE gathers the table statistics the estimate rests on.
        QVERIFY2(m_pg.sql(db, QStringLiteral("ANALYZE")), qPrintable(m_pg.errorString()));

        const auto search = [&](const char* words, const QString& server, bool exact) {
            SearchQuery q;
            q.words = QString::fromUtf8(words);
            q.server = server;
            q.limit = 10;
            q.exactTotal = exact;
            return store.search(q);
        };
        SearchResult r = search("kill", {}, false);
        QCOMPARE(r.hits.size(), 10);
        QVERIFY(r.totalEstimated);
        // An estimate only has to land near the true 30000.
        QVERIFY2(r.total > 20000 && r.total < 45000, qPrintable(QString::number(r.total)));
        r = search("kill", {}, true);
        QVERIFY(!r.totalEstimated);
        QCOMPARE(r.total, 30000);
        r = search("rare", {}, false);
        // 30 matches are few enough to be counted exactly without asking.
        QVERIFY(!r.totalEstimated);
        QCOMPARE(r.total, 30);
        r = search("kill", hostile.name, false);
        QCOMPARE(r.hits.size(), 10);
        QCOMPARE(r.hits[0].server, hostile.name);
        QVERIFY(r.totalEstimated);
        // Above ExactCountUpTo the server-filtered count is estimated too; the true figure,
        // checked next, is 25000.
        QVERIFY2(r.total > PostgresHistoryStore::ExactCountUpTo && r.total < 40000,
                 qPrintable(QString::number(r.total)));
        QCOMPARE(search("kill", hostile.name, true).total, 25000);
    }

    void hitsCarryServerTimeKindInstanceAndOpenTheirContext_data()
    {
        bothBackends();
    }
    void hitsCarryServerTimeKindInstanceAndOpenTheirContext()
    {
        QFETCH(Backend, backend);
        STORE_OR_SKIP(store, backend);
        HistoryBatch b;
        b.lines = searchedLines();
        // Lines of the same server far from the hit stay out of its context.
        b.lines.prepend(line(1, Alpha, "long before"));
        b.lines.append(line(5000, Alpha, "long after"));
        QVERIFY(store->write(b));
        SearchQuery q;
        q.words = QStringLiteral("flag");
        const SearchResult r = store->search(q);
        QCOMPARE(r.hits.size(), 1);
        QCOMPARE(r.hits[0].server, QStringLiteral("Alpha"));
        QCOMPARE(r.hits[0].time, 1001);
        QCOMPARE(r.hits[0].kind, LineKind::TeamChat);
        QCOMPARE(r.hits[0].instance, instanceOf(backend));
        QStringList around;
        // Context opens around the hit on its own server. Bravo's 1002 and 1003 are skipped, and
        // the far lines at 1 and 5000 stay out, leaving 1000 before and 1004 and 1005 after, in
        // time order.
        for (const SearchHit& h : store->context(r.hits[0].id, 2)) {
            around.append(h.text);
            QCOMPARE(h.instance, instanceOf(backend));
        }
        QCOMPARE(around, (QStringList{"[Bob] hello World", "(TEAM)[Bob] flag at base",
                                      "(1) Bob killed (2) Ann with Ak-74", "/say HELLO again"}));
        // An id no row has gives an empty context.
        QVERIFY(store->context(r.hits[0].id + 1000000, 2).isEmpty());
    }

    void linesWrittenOutOfTimeOrderComeBackByTime_data()
    {
        bothBackends();
    }
    void linesWrittenOutOfTimeOrderComeBackByTime()
    {
        QFETCH(Backend, backend);
        STORE_OR_SKIP(store, backend);
        HistoryBatch live;
        live.lines = {line(2000, Alpha, "word live one"), line(2001, Alpha, "word live two")};
        QVERIFY(store->write(live));
        // Live since is the first live line's time.
        QCOMPARE(store->liveSince(), 2000);
        // Old logs imported later sort before the live lines and leave "live since" alone.
        HistoryBatch old;
        old.imported = true;
        old.importKey = QStringLiteral("logs/old.txt");
        old.lines = {line(500, Alpha, "word imported"), line(2000, Alpha, "word same second")};
        // The import key is unknown before its batch is written and known right after, before
        // markImported is called.
        QVERIFY(!store->wasImported(old.importKey));
        QVERIFY(store->write(old));
        QVERIFY(store->wasImported(old.importKey));
        QVERIFY(store->markImported(old.importKey));
        QCOMPARE(store->liveSince(), 2000);
        SearchQuery q;
        q.words = QStringLiteral("word");
        QStringList times;
        for (const SearchHit& h : store->search(q).hits)
            times.append(QString::number(h.time));
        // Newest first: the imported line at 500 comes last, and the imported line at 2000 sits
        // beside the live one.
        QCOMPARE(times, (QStringList{"2001", "2000", "2000", "500"}));
    }

    void playersMatchWildcardsAnyCaseWithAliasesByIp_data()
    {
        addBackendColumn();
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("found"); // name@server, matches then aliases
        const QList<std::pair<const char*, std::pair<QString, QStringList>>> cases = {
            {"exact", {"Bob", {"Bob@Bravo", "Bob@Alpha", "Robert@Bravo"}}},
            {"any case", {"bOB", {"Bob@Bravo", "Bob@Alpha", "Robert@Bravo"}}},
            {"star", {"bob*", {"Bob@Bravo", "Bobby@Alpha", "Bob@Alpha", "Robert@Bravo"}}},
            {"question mark", {"R?bert", {"Robert@Bravo", "Bob@Alpha"}}},
            {"brackets are literal", {"[x]*", {"[x]Ann@Alpha"}}},
            {"percent and underscore are literal", {"a%_*", {"a%_b@Alpha"}}},
            {"backslash is literal", {"c\\d", {"c\\d@Alpha"}}},
            {"no match", {"Zed", {}}},
        };
        for (const Backend b : {Backend::Sqlite, Backend::Postgres})
            for (const auto& [name, c] : cases)
                QTest::addRow("%s: %s", b == Backend::Sqlite ? "sqlite" : "postgresql", name)
                    << b << c.first << c.second;
    }
    void playersMatchWildcardsAnyCaseWithAliasesByIp()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, pattern);
        QFETCH(QStringList, found);
        STORE_OR_SKIP(store, backend);
        HistoryBatch b;
        // xAnn, aXYb and cd are decoys: each would match if brackets, % and _, or the backslash
        // were read as pattern syntax rather than as literal characters.
        b.players = {PlayerSighting{100, Alpha, "Bob", "10.0.0.1", true},
                     PlayerSighting{200, Alpha, "Bobby", "10.0.0.2", true},
                     PlayerSighting{300, Bravo, "Robert", "10.0.0.1", true},
                     PlayerSighting{400, Bravo, "Bob", "10.0.0.9", true},
                     PlayerSighting{50, Alpha, "[x]Ann", "10.0.0.5", true},
                     PlayerSighting{60, Alpha, "xAnn", "10.0.0.6", true},
                     PlayerSighting{70, Alpha, "a%_b", "10.0.0.7", true},
                     PlayerSighting{71, Alpha, "aXYb", "10.0.0.8", true},
                     PlayerSighting{72, Alpha, "c\\d", "10.0.0.10", true},
                     PlayerSighting{73, Alpha, "cd", "10.0.0.11", true}};
        QVERIFY(store->write(b));
        QStringList got;
        for (const PlayerRecord& p : store->players(pattern, 100)) {
            got.append(p.name + QLatin1Char('@') + p.server);
            QCOMPARE(p.instance, instanceOf(backend));
        }
        QCOMPARE(got, found);
    }

    void sightingsCountSessionsAndStretchTheSeenTimes_data()
    {
        addBackendColumn();
        QTest::addColumn<bool>("oneBatch");
        // Each backend runs once writing each sighting alone and once writing them all together,
        // and both must give the same records.
        for (const auto& [name, backend] : {std::pair{"sqlite", Backend::Sqlite}, {"postgresql", Backend::Postgres}}) {
            QTest::addRow("%s, a batch each", name) << backend << false;
            QTest::addRow("%s, in one batch", name) << backend << true;
        }
    }
    void sightingsCountSessionsAndStretchTheSeenTimes()
    {
        QFETCH(Backend, backend);
        QFETCH(bool, oneBatch);
        STORE_OR_SKIP(store, backend);
        // Seen in a packet (a session already going), again, a new join, then an imported older join;
        // the same name and address on another server is a record of its own.
        const QList<PlayerSighting> sightings{{500, Alpha, "Bob", "10.0.0.1", false},
                                              {560, Alpha, "Bob", "10.0.0.1", false},
                                              {700, Bravo, "Bob", "10.0.0.1", true},
                                              {900, Alpha, "Bob", "10.0.0.1", true},
                                              {100, Alpha, "Bob", "10.0.0.1", true}};
        HistoryBatch all;
        for (const PlayerSighting& p : sightings) {
            all.players.append(p);
            if (!oneBatch) {
                // Written and cleared per sighting, which leaves the final write below with an
                // empty batch in that mode.
                QVERIFY(store->write(all));
                all.players.clear();
            }
        }
        QVERIFY(store->write(all));
        // Expected for Alpha: the sighting at 500 starts a session, the one at 560 adds none, and
        // the joins at 900 and 100 add one each, making 3. The imported join at 100 moves first
        // seen back, while last seen stays 900.
        QList<PlayerRecord> r = store->players(QStringLiteral("bob"), 10);
        QCOMPARE(r.size(), 2);
        // Sorted by server, since only the content is checked here, not the order returned.
        std::sort(r.begin(), r.end(), [](const PlayerRecord& a, const PlayerRecord& b) { return a.server < b.server; });
        QCOMPARE(r[0].server, QStringLiteral("Alpha"));
        QCOMPARE(r[0].firstSeen, 100);
        QCOMPARE(r[0].lastSeen, 900);
        QCOMPARE(r[0].sessions, 3);
        QCOMPARE(r[1].server, QStringLiteral("Bravo"));
        QCOMPARE(r[1].firstSeen, 700);
        QCOMPARE(r[1].sessions, 1);
    }

    void actionsNewestFirstFilteredByServerOriginAndText_data()
    {
        bothBackends();
    }
    void actionsNewestFirstFilteredByServerOriginAndText()
    {
        QFETCH(Backend, backend);
        STORE_OR_SKIP(store, backend);
        HistoryBatch b;
        b.actions = {ActionRecord{1, Alpha, "command line", "/kick 3"},
                     ActionRecord{2, Bravo, "script on join.txt", "/say hi"},
                     ActionRecord{3, Alpha, "scripted", "/say x"}, ActionRecord{4, Alpha, "timer t1", "/say Bob 100%"}};
        QVERIFY(store->write(b));
        auto lines = [&](ActionFilter f) {
            QStringList out;
            for (const ActionRow& a : store->actions(f)) {
                out.append(a.origin + QLatin1Char('|') + a.line);
                if (a.instance != instanceOf(backend))
                    out.append(QStringLiteral("wrong instance: ") + a.instance);
            }
            return out;
        };
        // Newest first, times 4 down to 1.
        QCOMPARE(lines({}), (QStringList{"timer t1|/say Bob 100%", "scripted|/say x", "script on join.txt|/say hi",
                                         "command line|/kick 3"}));
        ActionFilter two;
        two.limit = 2;
        QCOMPARE(lines(two).size(), 2);
        ActionFilter script;
        script.origin = QStringLiteral("script");
        // Origin "script" keeps "script on join.txt" but not "scripted", so it is no plain prefix
        // match on the origin text.
        QCOMPARE(lines(script), QStringList{"script on join.txt|/say hi"});
        ActionFilter alpha;
        alpha.server = QStringLiteral("Alpha");
        // Combined with the server, the text match ignores case: "BOB 1" is found in "/say Bob
        // 100%".
        alpha.contains = QStringLiteral("BOB 1");
        QCOMPARE(lines(alpha), QStringList{"timer t1|/say Bob 100%"});
        ActionFilter percent;
        percent.contains = QStringLiteral("%");
        // A percent sign is matched as itself, not as a wildcard.
        QCOMPARE(lines(percent), QStringList{"timer t1|/say Bob 100%"});
    }

    void commandHistoryKeepsTheNewestThousandPerTab_data()
    {
        bothBackends();
    }
    void commandHistoryKeepsTheNewestThousandPerTab()
    {
        QFETCH(Backend, backend);
        STORE_OR_SKIP(store, backend);
        // Both stores share the cap; the expected texts below rely on it being 1000.
        constexpr int Kept = SqliteHistoryStore::MaxCommandsPerTab;
        static_assert(Kept == PostgresHistoryStore::MaxCommandsPerTab);
        HistoryBatch b;
        // Kept + 5 commands go to tab A, so the five oldest, /say 0 to /say 4, are trimmed.
        for (int i = 0; i < Kept + 5; ++i)
            b.commands.append(CommandRecord{QStringLiteral("A"), QStringLiteral("/say %1").arg(i)});
        b.commands.append(CommandRecord{QStringLiteral("B"), QStringLiteral("/kick 1")});
        QVERIFY(store->write(b));
        const QStringList a = store->commands(QStringLiteral("A"), 5000);
        QCOMPARE(a.size(), Kept);
        // Newest first: /say 1004 is the last written, and /say 5 the oldest kept.
        QCOMPARE(a.first(), QStringLiteral("/say 1004"));
        QCOMPARE(a.last(), QStringLiteral("/say 5"));
        QCOMPARE(store->commands(QStringLiteral("B"), 10), QStringList{"/kick 1"});
        // An empty tab reads across tabs, newest first, and B's command was written last.
        QCOMPARE(store->commands(QString(), 2), (QStringList{"/kick 1", "/say 1004"}));
    }

    void moderationRecordsComeBackAsWritten_data()
    {
        bothBackends();
    }
    void moderationRecordsComeBackAsWritten()
    {
        QFETCH(Backend, backend);
        STORE_OR_SKIP(store, backend);
        ModerationBatch b;
        b.entries = {entry("old", ModKind::Ban, 100, 0), entry("lifted", ModKind::Ban, 200, 250),
                     entry("new", ModKind::Ban, 300, 0), entry("watch", ModKind::Watch, 400, 0)};
        b.entries[0].groups.clear(); // every server
        b.changes = {ModChange{0, "old", 100, "made", "local", "command line", {}, {}, "{\"a\":1}"},
                     ModChange{0, "old", 150, "edited", "bob", "web bob", "longer", "{\"a\":1}", "{\"a\":2}"}};
        b.hits = {WatchHit{"watch", 401, "Alpha", "Eve", "10.0.0.1", "joined"},
                  WatchHit{"watch", 402, "Alpha", "Eve", "10.0.0.1", "[Eve] hi"}};
        QVERIFY(store->writeModeration(b));
        // With false, the entry lifted at 250 is left out; with true it is in. Entries come by
        // start time, newest first, and a limit of 1 returns only the newest, so 0 returns all.
        QCOMPARE(store->moderationEntries(ModKind::Ban, false, 0), (QList<ModEntry>{b.entries[2], b.entries[0]}));
        QCOMPARE(store->moderationEntries(ModKind::Ban, true, 0),
                 (QList<ModEntry>{b.entries[2], b.entries[1], b.entries[0]}));
        QCOMPARE(store->moderationEntries(ModKind::Ban, true, 1), QList<ModEntry>{b.entries[2]});
        QCOMPARE(store->moderationEntries(ModKind::Watch, false, 0), QList<ModEntry>{b.entries[3]});
        // An entry is replaced whole by its id.
        ModerationBatch lift;
        lift.entries = {b.entries[0]};
        lift.entries[0].lifted = 500;
        lift.entries[0].reason = QStringLiteral("lifted early");
        QVERIFY(store->writeModeration(lift));
        // After the lift, only new is still in force, and old comes back exactly as rewritten.
        QCOMPARE(store->moderationEntries(ModKind::Ban, false, 0), QList<ModEntry>{b.entries[2]});
        QCOMPARE(store->moderationEntries(ModKind::Ban, true, 0).last(), lift.entries[0]);
        const QList<ModChange> changes = store->moderationChanges(QStringLiteral("old"));
        QCOMPARE(changes.size(), 2);
        // The store gives change ids, rising in write order; every other field of each change must
        // match what was written.
        QVERIFY(changes[0].id > 0 && changes[1].id > changes[0].id);
        for (int i = 0; i < 2; ++i) {
            ModChange written = b.changes[i];
            written.id = changes[i].id;
            QCOMPARE(changes[i], written);
        }
        // Watch hits come newest first, and limit 1 keeps only 402.
        QCOMPARE(store->watchHits(QStringLiteral("watch"), 0), (QList<WatchHit>{b.hits[1], b.hits[0]}));
        QCOMPARE(store->watchHits(QStringLiteral("watch"), 1), QList<WatchHit>{b.hits[1]});
        QVERIFY(store->moderationChanges(QStringLiteral("none")).isEmpty());
        // Every service holding a timed entry says it ran out: the first said is kept, no other.
        for (const char* admin : {"eu-1", "us-1"}) {
            ModerationBatch ran;
            ran.entries = {b.entries[2]};
            ran.entries[0].lifted = 600;
            ran.changes = {ModChange{0, "new", 600, "expired", admin, "expiry", "its time ran out", {}, {}}};
            QVERIFY(store->writeModeration(ran));
        }
        const QList<ModChange> ran = store->moderationChanges(QStringLiteral("new"));
        QCOMPARE(ran.size(), 1);
        // eu-1 wrote first, so its expiry change is the one kept.
        QCOMPARE(ran[0].admin, QStringLiteral("eu-1"));
    }

    void playerSamplesByServerThenTimeInSteps_data()
    {
        bothBackends();
    }
    void playerSamplesByServerThenTimeInSteps()
    {
        QFETCH(Backend, backend);
        STORE_OR_SKIP(store, backend);
        HistoryBatch b;
        b.samples = {PlayerSample{600, Bravo, 3}, PlayerSample{601, Alpha, 1}, PlayerSample{605, Alpha, 4},
                     PlayerSample{659, Alpha, 2}, PlayerSample{660, Alpha, 7}, PlayerSample{700, Bravo, 5},
                     PlayerSample{1300, Alpha, 0}};
        QVERIFY(store->write(b));
        // Ordered by server name, then time: all of Alpha's samples come before Bravo's.
        QCOMPARE(store->playerSamples({}), (QList<PlayerSample>{b.samples[1], b.samples[2], b.samples[3], b.samples[4],
                                                                b.samples[6], b.samples[0], b.samples[5]}));
        // Alpha between 605 and 1299, bounds included, keeps 605, 659 and 660; 601 and 1300 fall
        // outside.
        SampleQuery alpha{QStringLiteral("Alpha"), 605, 1299, 0};
        QCOMPARE(store->playerSamples(alpha), (QList<PlayerSample>{b.samples[2], b.samples[3], b.samples[4]}));
        // A step of 60 folds samples into buckets at multiples of 60, each with its highest count.
        // Alpha's 601, 605 and 659 become 600 with 4, and 1300 becomes 1260 with 0; Bravo's 700
        // becomes 660 with 5.
        SampleQuery minutes{QString(), 0, 0, 60};
        QCOMPARE(
            store->playerSamples(minutes),
            (QList<PlayerSample>{PlayerSample{600, Alpha, 4}, PlayerSample{660, Alpha, 7}, PlayerSample{1260, Alpha, 0},
                                 PlayerSample{600, Bravo, 3}, PlayerSample{660, Bravo, 5}}));
    }

    void retentionDropsOldRowsButNeverTheModerationRecords_data()
    {
        bothBackends();
    }
    void retentionDropsOldRowsButNeverTheModerationRecords()
    {
        QFETCH(Backend, backend);
        STORE_OR_SKIP(store, backend);
        HistoryBatch b;
        for (int i = 0; i < 5000; ++i)
            b.lines.append(LineRecord{i, Alpha, LineKind::Chat, QStringLiteral("some words to fill w%1").arg(i)});
        b.actions = {ActionRecord{10, Alpha, "command line", "/old"},
                     ActionRecord{4000, Alpha, "command line", "/new"}};
        b.players = {PlayerSighting{10, Alpha, "Old", "1.1.1.1", true},
                     PlayerSighting{4000, Alpha, "New", "1.1.1.2", true}};
        b.samples = {PlayerSample{10, Alpha, 1}, PlayerSample{4000, Alpha, 2}};
        b.commands = {CommandRecord{QStringLiteral("Alpha"), QStringLiteral("/say kept")}};
        QVERIFY(store->write(b));
        ModerationBatch m;
        m.entries = {entry("ban", ModKind::Ban, 5, 0)};
        m.changes = {ModChange{0, "ban", 5, "made", "local", "command line", {}, {}, "{}"}};
        m.hits = {WatchHit{"ban", 5, "Alpha", "Old", "1.1.1.1", "joined"}};
        QVERIFY(store->writeModeration(m));

        int steps = 0;
        // pruneStep returns true while there is more to prune; the step count bounds the loop, so
        // a prune that never finishes fails.
        while (store->pruneStep(2500, 0))
            QVERIFY(++steps < 100);
        SearchQuery q;
        q.words = QStringLiteral("words");
        q.limit = 1;
        const SearchResult kept = store->search(q);
        QCOMPARE(kept.total, 2500);
        QCOMPARE(kept.hits.first().time, 4999);
        QCOMPARE(store->actions({}).size(), 1);
        QCOMPARE(store->players(QStringLiteral("*"), 10).size(), 1);
        QCOMPARE(store->playerSamples({}).size(), 1);
        // The watch hit at 5 is pruned, while its entry survives.
        QVERIFY(store->watchHits(QStringLiteral("ban"), 0).isEmpty());
        QCOMPARE(store->moderationEntries(ModKind::Ban, true, 0), m.entries);

        // Beyond the size cap the oldest go until it fits; the newest, the command lines while anything
        // else is left, and the moderation records stay.
        const qint64 cap = usedBytes(backend, *store) / 2;
        while (store->pruneStep(0, cap))
            QVERIFY(++steps < 1000);
        QVERIFY2(usedBytes(backend, *store) <= cap, qPrintable(QString::number(usedBytes(backend, *store))));
        const SearchResult left = store->search(q);
        // Some lines go, but the newest stays.
        QVERIFY(left.total > 0 && left.total < 2500);
        QCOMPARE(left.hits.first().time, 4999);
        QCOMPARE(store->commands(QString(), 10), QStringList{"/say kept"});
        QCOMPARE(store->moderationChanges(QStringLiteral("ban")).size(), 1);
    }

    void samplesOlderThanADayAreThinnedToTheMinutesHighest_data()
    {
        bothBackends();
    }
    void samplesOlderThanADayAreThinnedToTheMinutesHighest()
    {
        QFETCH(Backend, backend);
        STORE_OR_SKIP(store, backend);
        // Times here count seconds.
        constexpr qint64 Day = 24 * 60 * 60;
        constexpr qint64 Now = 10 * Day;
        HistoryBatch b;
        // An old minute of three refreshes per server, and a recent one that is kept as it is.
        b.samples = {PlayerSample{Now - 2 * Day + 5, Alpha, 2},
                     PlayerSample{Now - 2 * Day + 25, Alpha, 6},
                     PlayerSample{Now - 2 * Day + 45, Alpha, 4},
                     PlayerSample{Now - 2 * Day + 30, Bravo, 1},
                     PlayerSample{Now - 100, Alpha, 3},
                     PlayerSample{Now - 95, Alpha, 1},
                     PlayerSample{Now, Alpha, 9}};
        QVERIFY(store->write(b));
        int steps = 0;
        // With both limits 0, only the thinning of old samples changes this data.
        while (store->pruneStep(0, 0))
            QVERIFY(++steps < 100);
        // Now is a whole number of days, so Now - 2 * Day starts a minute, and the old samples
        // fold onto it.
        const qint64 minute = Now - 2 * Day;
        // Alpha's old minute keeps its highest count, 6, at the minute's start, and the three
        // recent samples are untouched. Order is server then time, so Bravo's thinned 1 comes
        // last.
        QCOMPARE(store->playerSamples({}),
                 (QList<PlayerSample>{PlayerSample{minute, Alpha, 6}, b.samples[4], b.samples[5], b.samples[6],
                                      PlayerSample{minute, Bravo, 1}}));
    }
};

QTEST_GUILESS_MAIN(TestHistoryBackends)
#include "tst_history_backends.moc"
