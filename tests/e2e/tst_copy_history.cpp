/*
 * Tests the binary's --copy-history mode end to end. fill writes a SQLite history through
 * SqliteHistoryStore, and copy runs the binary as a child process with a source and a target.
 * compareFiles then reads both stores back through contents and compares what each store answers.
 * contents gathers the answers of the store's query methods and zeroes the row ids of search hits
 * and changes, so only the recorded fields are compared. The tests cover file to file, file to
 * PostgreSQL and back, and copies that must be refused with exit code 1 and a reason on standard
 * error.
 */
#include "history/sqlite_history_store.h"
#include "support/postgres_server.h"
#include "support/test_paths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;
using morva::test::binaryDir;
using morva::test::PostgresServer;

namespace {

// Two servers, so that lines, sightings and actions are compared with their server as well as
// their text.
const HistoryServer Alpha{QStringLiteral("Alpha"), QStringLiteral("10.0.0.1:23073")};
const HistoryServer Beta{QStringLiteral("Beta"), QStringLiteral("10.0.0.2:23073")};

// Every entry shares the same groups, times, admin, origin and placed line; only id, kind, target
// and lifted differ. reason is derived from the id, so "ban-1" gets "why ban-1".
ModEntry entry(const QString& id, ModKind kind, const QString& target, qint64 lifted = 0)
{
    ModEntry e;
    e.id = id;
    e.kind = kind;
    e.target = target;
    e.groups = {QStringLiteral("eu")};
    e.reason = QStringLiteral("why ") + id;
    e.admin = QStringLiteral("local");
    e.origin = QStringLiteral("command line");
    e.start = 1000;
    e.end = 5000;
    e.lifted = lifted;
    e.placed = {QStringLiteral("10.0.0.1:23073\t/unban 1.2.3.4")};
    return e;
}

// A history of every kind of record: lines imported and live, a player of several sessions, actions,
// command lines, bans, a watch with its hit, a note, the changes, an imported log's key.
bool fill(SqliteHistoryStore& s)
{
    HistoryBatch imported;
    // Only this batch is flagged as imported; its line at time 100 comes before the live lines,
    // and compareFiles expects liveSince to be 2000, the first live line's time.
    imported.imported = true;
    imported.lines = {LineRecord{100, Alpha, LineKind::Chat, QStringLiteral("[Bob] old words from a log")}};
    HistoryBatch live;
    live.lines = {LineRecord{2000, Alpha, LineKind::Chat, QStringLiteral("[Bob] hello fleet")},
                  LineRecord{2001, Beta, LineKind::JoinLeave, QStringLiteral("Eve joining game (1.2.3.4:23073)")}};
    // Five sightings of two names, four of them Eve's on Beta; compareFiles requires the source to
    // answer with exactly two player records, and then compares first and last sightings and
    // session counts between the stores.
    live.players = {PlayerSighting{2001, Beta, QStringLiteral("Eve"), QStringLiteral("1.2.3.4"), true},
                    PlayerSighting{2500, Beta, QStringLiteral("Eve"), QStringLiteral("1.2.3.4"), true},
                    PlayerSighting{2600, Beta, QStringLiteral("Eve"), QStringLiteral("1.2.3.4"), true},
                    PlayerSighting{2700, Beta, QStringLiteral("Eve"), QStringLiteral("1.2.3.4"), false},
                    PlayerSighting{2002, Alpha, QStringLiteral("Bob"), QStringLiteral("5.6.7.8"), false}};
    live.actions = {ActionRecord{2003, Alpha, QStringLiteral("web alice"), QStringLiteral("/kick Eve")}};
    live.commands = {CommandRecord{QStringLiteral("Alpha"), QStringLiteral("/say one")},
                     CommandRecord{QStringLiteral("Alpha"), QStringLiteral("/say two")}};
    ModerationBatch mod;
    mod.entries = {entry(QStringLiteral("ban-1"), ModKind::Ban, QStringLiteral("ip:1.2.3.4")),
                   entry(QStringLiteral("ban-2"), ModKind::Ban, QStringLiteral("name:Bob*"), 1500),
                   entry(QStringLiteral("watch-1"), ModKind::Watch, QStringLiteral("name:Eve")),
                   entry(QStringLiteral("note-1"), ModKind::Note, QStringLiteral("name:Eve"))};
    // The two changes of ban-2: made at 1000, then lifted at 1500, which matches the lifted value
    // given to the ban-2 entry. Their id of 0 matches the zeroed ids in contents.
    mod.changes = {ModChange{0,
                             QStringLiteral("ban-2"),
                             1000,
                             QStringLiteral("made"),
                             QStringLiteral("local"),
                             QStringLiteral("command line"),
                             {},
                             {},
                             QStringLiteral("{\"id\":\"ban-2\"}")},
                   ModChange{0, QStringLiteral("ban-2"), 1500, QStringLiteral("lifted"), QStringLiteral("local"),
                             QStringLiteral("web alice"), QStringLiteral("appeal"), QStringLiteral("{}"),
                             QStringLiteral("{\"lifted\":1500}")}};
    mod.hits = {WatchHit{QStringLiteral("watch-1"), 2001, QStringLiteral("Beta"), QStringLiteral("Eve"),
                         QStringLiteral("1.2.3.4"), QStringLiteral("joined")}};
    // The && chain stops at the first failing step, so a false return does not tell which write
    // failed. The key passed to markImported is the one contents later checks with wasImported.
    return s.open() && s.write(imported) && s.write(live) && s.writeModeration(mod) &&
           s.markImported(QStringLiteral("logs/Alpha.txt:1234"));
}

// The answers of one store, gathered by contents so that two stores can be compared field by
// field.
struct Contents {
    qint64 lines = 0;
    QList<SearchHit> hits;
    QList<PlayerRecord> players;
    QList<ActionRow> actions;
    QStringList commands;
    QList<ModEntry> entries;
    QList<ModChange> changes;
    QList<WatchHit> watchHits;
    bool imported = false;
    qint64 liveSince = 0;
};

Contents contents(SqliteHistoryStore& s)
{
    Contents c;
    SearchQuery q;
    // One search per word; compareFiles requires the totals to add up to 3, which is the number of
    // lines fill writes.
    for (const char* word : {"old", "hello", "eve"}) {
        q.words = QString::fromLatin1(word);
        const SearchResult r = s.search(q);
        c.lines += r.total;
        for (SearchHit h : r.hits) {
            h.id = 0; // the target's own
            c.hits.append(h);
        }
    }
    // "*" with a limit of 100 asks for every player, well above the two that fill writes.
    c.players = s.players(QStringLiteral("*"), 100);
    c.actions = s.actions(ActionFilter{});
    c.commands = s.commands(QString(), 10);
    // All four kinds are queried, Exempt included even though fill writes none, so an entry the
    // copy adds under any kind breaks the count of 4.
    for (ModKind k : {ModKind::Ban, ModKind::Watch, ModKind::Exempt, ModKind::Note})
        c.entries += s.moderationEntries(k, true, 0);
    // Change ids are zeroed for the same reason as the hit ids, so that only the recorded fields
    // are compared.
    for (ModChange ch : s.moderationChanges(QStringLiteral("ban-2"))) {
        ch.id = 0;
        c.changes.append(ch);
    }
    c.watchHits = s.watchHits(QStringLiteral("watch-1"), 0);
    c.imported = s.wasImported(QStringLiteral("logs/Alpha.txt:1234"));
    c.liveSince = s.liveSince();
    return c;
}

} // namespace

class TestCopyHistory : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;

    // The records of two files, compared as the store answers for them.
    static void compareFiles(const QString& from, const QString& to)
    {
        SqliteHistoryStore a(from);
        SqliteHistoryStore b(to);
        // from must be the filled source, because the checks on want are absolute: 3 lines, 2
        // players, 4 entries. This means an empty source cannot pass as equal to an empty copy.
        QVERIFY(a.open() && b.open());
        const Contents want = contents(a);
        const Contents got = contents(b);
        QCOMPARE(want.lines, 3);
        QCOMPARE(got.lines, want.lines);
        QCOMPARE(got.hits.size(), want.hits.size());
        for (qsizetype i = 0; i < want.hits.size(); ++i) {
            QCOMPARE(got.hits[i].time, want.hits[i].time);
            QCOMPARE(got.hits[i].server, want.hits[i].server);
            QCOMPARE(got.hits[i].kind, want.hits[i].kind);
            QCOMPARE(got.hits[i].text, want.hits[i].text);
        }
        QCOMPARE(want.players.size(), 2);
        QCOMPARE(got.players.size(), want.players.size());
        for (qsizetype i = 0; i < want.players.size(); ++i) {
            QCOMPARE(got.players[i].name, want.players[i].name);
            QCOMPARE(got.players[i].server, want.players[i].server);
            QCOMPARE(got.players[i].firstSeen, want.players[i].firstSeen);
            QCOMPARE(got.players[i].lastSeen, want.players[i].lastSeen);
            QCOMPARE(got.players[i].sessions, want.players[i].sessions);
        }
        // Actions are compared on origin, line and time only, so any other fields may differ
        // between the stores.
        QCOMPARE(got.actions.size(), 1);
        QCOMPARE(got.actions[0].origin, want.actions[0].origin);
        QCOMPARE(got.actions[0].line, want.actions[0].line);
        QCOMPARE(got.actions[0].time, want.actions[0].time);
        QCOMPARE(got.commands, want.commands);
        QCOMPARE(want.entries.size(), 4);
        QCOMPARE(got.entries, want.entries);
        QCOMPARE(got.changes, want.changes);
        QCOMPARE(got.watchHits, want.watchHits);
        QVERIFY(got.imported);
        QCOMPARE(got.liveSince, 2000);
    }

    // Returns -1 if the process runs past 60 seconds or does not exit normally, and otherwise its
    // exit code. Standard error is read only after the process has finished.
    static int copy(const QString& from, const QString& to, QByteArray* err = nullptr)
    {
        QProcess morva;
        morva.start(binaryDir() + QStringLiteral("/src/app/morva"), {QStringLiteral("--copy-history"), from, to});
        if (!morva.waitForFinished(60000))
            return -1;
        if (err)
            *err = morva.readAllStandardError();
        return morva.exitStatus() == QProcess::NormalExit ? morva.exitCode() : -1;
    }

private Q_SLOTS:
    // A file copied into an empty one holds the same records, found the same way: lines with their
    // times, servers and kinds (imported ones still imported), players with their first and last
    // sightings and sessions, actions, command lines, the moderation records and the imported logs.
    // A second copy into it is refused: it would double every line.
    void aFileCopiedHoldsTheSameRecords()
    {
        const QString from = m_tmp.filePath(QStringLiteral("from.db"));
        const QString to = m_tmp.filePath(QStringLiteral("to.db"));
        {
            // The inner scope ends the source store's life before the copy process opens the same
            // file.
            SqliteHistoryStore source(from);
            QVERIFY(fill(source));
        }
        QByteArray err;
        QCOMPARE(copy(from, to, &err), 0);
        QVERIFY2(err.contains("copied"), err.constData());

        compareFiles(from, to);
        // A failed QCOMPARE inside compareFiles returns only from compareFiles, so the test checks
        // for the failure here to stop.
        if (QTest::currentTestFailed())
            return;

        // The refused copy must leave the target as it was: still 3 lines, not the 6 a second copy
        // would make.
        QCOMPARE(copy(from, to, &err), 1);
        QVERIFY2(err.contains("already holds a history"), err.constData());
        SqliteHistoryStore b(to);
        QVERIFY(b.open());
        QCOMPARE(contents(b).lines, 3);
    }

    // Into a PostgreSQL database and back out into a file: the same records both ways. Into a
    // database where this machine's service has recorded already, refused as into a file.
    void aFileGoesIntoPostgresqlAndBack()
    {
        if (!PostgresServer::available())
            QSKIP(qPrintable(PostgresServer::unavailableReason()));
        PostgresServer pg;
        QVERIFY2(pg.start(), qPrintable(pg.errorString()));
        const QString db = pg.createDatabase();
        QVERIFY2(!db.isEmpty(), qPrintable(pg.errorString()));
        const QString from = m_tmp.filePath(QStringLiteral("round.db"));
        const QString back = m_tmp.filePath(QStringLiteral("back.db"));
        {
            SqliteHistoryStore source(from);
            QVERIFY(fill(source));
        }
        QByteArray err;
        // Out through the TCP URI and back in through the socket URI, so both ways of naming the
        // database are used. Standard error must not carry the server's password.
        QCOMPARE(copy(from, pg.tcpUri(db), &err), 0);
        QVERIFY2(!err.contains(PostgresServer::Password), err.constData());
        QCOMPARE(copy(pg.socketUri(db), back, &err), 0);
        compareFiles(from, back);
        // The database now holds a history, so a copy into it is refused as one into a file would
        // be.
        QCOMPARE(copy(from, pg.socketUri(db), &err), 1);
        QVERIFY2(err.contains("already holds a history"), err.constData());
    }

    // Nothing to copy from, or the same file both ways: refused with the reason, nothing made.
    void aCopyThatCannotBeIsRefused()
    {
        QByteArray err;
        const QString missing = m_tmp.filePath(QStringLiteral("missing.db"));
        const QString to = m_tmp.filePath(QStringLiteral("made.db"));
        // A missing source gives exit code 1, and no target file is created.
        QCOMPARE(copy(missing, to, &err), 1);
        QVERIFY2(err.contains("no such file"), err.constData());
        QVERIFY(!QFile::exists(to));
        const QString same = m_tmp.filePath(QStringLiteral("same.db"));
        {
            SqliteHistoryStore s(same);
            QVERIFY(fill(s));
        }
        // The same path as both source and target is refused even though the file exists and holds
        // a history.
        QCOMPARE(copy(same, same, &err), 1);
        QVERIFY2(err.contains("two different histories"), err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCopyHistory)
#include "tst_copy_history.moc"
