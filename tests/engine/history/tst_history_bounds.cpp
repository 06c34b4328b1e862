#include "core/connection_manager.h"
#include "core/virtual_time.h"
#include "history/history.h"
#include "history/sqlite_history_store.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"
#include "support/recording_prompter.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>

using namespace morva;
using morva::test::RecordingPrompter;

namespace {

// A real SQLite store whose next write can be held on the worker's thread until the test lets it go:
// the worker is busy for as long as the test needs, whatever the machine's speed.
class GatedStore final : public HistoryStore {
public:
    explicit GatedStore(const QString& path)
        : m_store(path)
    {
    }

    void holdNextWrite() { m_hold = true; }
    // Waits until the held write has started on the worker.
    bool waitHeld() { return m_entered.tryAcquire(1, 10000); }
    void release() { m_proceed.release(); }

    bool open() override { return m_store.open(); }
    QString lastError() const override { return m_store.lastError(); }
    QString notice() const override { return m_store.notice(); }
    bool write(const HistoryBatch& batch) override
    {
        if (m_hold.exchange(false)) {
            m_entered.release();
            m_proceed.acquire();
        }
        return m_store.write(batch);
    }
    SearchResult search(const SearchQuery& query) override { return m_store.search(query); }
    QList<SearchHit> context(qint64 lineId, int around) override { return m_store.context(lineId, around); }
    QList<PlayerRecord> players(const QString& pattern, int limit) override { return m_store.players(pattern, limit); }
    QList<ActionRow> actions(const ActionFilter& filter) override { return m_store.actions(filter); }
    QStringList commands(const QString& tab, int limit) override { return m_store.commands(tab, limit); }
    bool writeModeration(const ModerationBatch& batch) override { return m_store.writeModeration(batch); }
    QList<ModEntry> moderationEntries(ModKind kind, bool ended, int limit) override
    {
        return m_store.moderationEntries(kind, ended, limit);
    }
    QList<ModChange> moderationChanges(const QString& entryId) override { return m_store.moderationChanges(entryId); }
    QList<WatchHit> watchHits(const QString& entryId, int limit) override { return m_store.watchHits(entryId, limit); }
    QList<ModChange> moderationChangesAfter(qint64 afterId, int limit) override
    {
        return m_store.moderationChangesAfter(afterId, limit);
    }
    qint64 lastModerationChange() override { return m_store.lastModerationChange(); }
    QList<PlayerSample> playerSamples(const SampleQuery& query) override { return m_store.playerSamples(query); }
    bool pruneStep(qint64 before, qint64 maxBytes) override { return m_store.pruneStep(before, maxBytes); }
    bool wasImported(const QString& key) override { return m_store.wasImported(key); }
    bool markImported(const QString& key) override { return m_store.markImported(key); }
    qint64 liveSince() override { return m_store.liveSince(); }

private:
    SqliteHistoryStore m_store;
    std::atomic<bool> m_hold{false};
    QSemaphore m_entered;
    QSemaphore m_proceed;
};

// An engine without the other services, a history over a gated store in its data directory, one tab
// "Alpha" for a simulated server.
struct Rig {
    QString home;
    VirtualTime time;
    RecordingPrompter prompter;
    soldatsim::SimServer sim{"secret"};
    Engine engine;
    GatedStore* store = nullptr;
    std::unique_ptr<History> history;
    int server = -1;

    explicit Rig(const QString& dir, qint64 maxMB = 2048, int days = 90)
        : home(dir)
        , engine(DataDir(dir), time, time, prompter)
    {
        engine.config().HistoryMaxMB = maxMB;
        engine.config().HistoryDays = days;
        server = engine.servers().create();
        Server& s = engine.servers().at(server);
        s.rename("Alpha");
        s.setHost("127.0.0.1");
        s.setPassword("secret");
        engine.servers().setCurrent(server);
        auto gated = std::make_unique<GatedStore>(dbPath());
        store = gated.get();
        history = std::make_unique<History>(engine, std::move(gated));
    }
    ~Rig() { history.reset(); }

    QString dbPath() const { return home + QStringLiteral("/history.db"); }

    bool connect()
    {
        sim.listen();
        engine.servers().at(server).setPort(sim.port());
        engine.connections().connectStored(server);
        return QTest::qWaitFor([&] { return consoleHas("Succesfully logged in."); }, 5000);
    }

    bool consoleHas(const QByteArray& text)
    {
        for (const auto& l : engine.servers().at(server).console().lines())
            if (l.text.contains(text))
                return true;
        return false;
    }

    qint64 total(const QString& words)
    {
        std::optional<SearchResult> r;
        QObject receiver;
        SearchQuery q;
        q.words = words;
        history->search(q, &receiver, [&](const SearchResult& x) { r = x; });
        if (!QTest::qWaitFor([&] { return r.has_value(); }, 10000))
            qFatal("no answer from the history");
        return r->total;
    }

    QByteArray log()
    {
        QFile f(home + QStringLiteral("/logs/Alpha.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Reads a figure of the file with a connection of its own.
qint64 pragma(const QString& path, const char* name)
{
    qint64 v = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))) && q.next())
                v = q.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return v;
}

qint64 count(const QString& path, const char* table)
{
    qint64 v = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))) && q.next())
                v = q.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return v;
}

} // namespace

class TestHistoryBounds : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_home;
    int m_n = 0;

private Q_SLOTS:
    void init()
    {
        m_home = m_tmp.filePath(QString::number(++m_n));
        QDir().mkpath(m_home);
    }

    // While the worker is held, what waits for it grows to the bound and no further: the batches past
    // it are left out of the history only, and once the worker has caught up the console says how many.
    void aFloodPastTheBoundIsLeftOutOfTheHistoryOnlyWithOneNote()
    {
        Rig r(m_home);
        QVERIFY(r.connect());
        r.history->sync();
        r.store->holdNextWrite();
        constexpr qsizetype Batches = History::MaxPendingRecords / History::BatchLines + 5;
        for (qsizetype i = 0; i < Batches * History::BatchLines; ++i) {
            r.engine.logLine(r.server, "(12:00:00) flood line " + QByteArray::number(i));
            if (i == 0) {
                r.history->flush();
                QVERIFY(r.store->waitHeld());
            }
        }
        // The first line went alone; the bound then takes whole batches until it is full.
        const qsizetype accepted = 1 + (History::MaxPendingRecords - 1) / History::BatchLines * History::BatchLines;
        const qsizetype left = Batches * History::BatchLines - accepted;
        QVERIFY(left >= 4 * History::BatchLines);

        // A line of the real pipeline meanwhile: on the console and in the session log, not in the history.
        r.sim.chat("Bob", "over the bound");
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas("over the bound"); }, 5000));
        r.history->flush();
        QVERIFY(!r.consoleHas("History:")); // not one note per batch, and none before the worker caught up

        r.store->release();
        r.history->sync();
        const QByteArray note = "History: the history could not keep up; " + QByteArray::number(left + 1) +
                                " lines and records were not recorded in it";
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas(note); }, 10000));
        int notes = 0;
        for (const auto& l : r.engine.servers().at(r.server).console().lines())
            notes += l.text.contains("History:") ? 1 : 0;
        QCOMPARE(notes, 1);
        QCOMPARE(r.total(QStringLiteral("flood")), accepted);
        QCOMPARE(r.total(QStringLiteral("bound")), 0);
        const QByteArray log = r.log();
        QVERIFY(log.contains("flood line 0\r\n") && log.contains("over the bound"));
        QVERIFY(log.contains("flood line " + QByteArray::number(Batches * History::BatchLines - 1) + "\r\n"));

        // Caught up, the history records again, and a later overflow is a new note.
        r.sim.chat("Bob", "caught up again");
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas("caught up again"); }, 5000));
        QCOMPARE(r.total(QStringLiteral("caught")), 1);
    }

    // The moderation records and their audit rows are few and none may be lost: handed over while what
    // waits is at the bound, they are written all the same, while lines past the bound still are not.
    void moderationRecordsAreWrittenPastTheBound()
    {
        Rig r(m_home);
        r.history->sync();
        r.store->holdNextWrite();
        r.engine.logLine(r.server, "(12:00:00) flood line first");
        r.history->flush();
        QVERIFY(r.store->waitHeld());
        // What waits is brought to the bound exactly: one line more would be left out.
        for (qsizetype done = 1; done < History::MaxPendingRecords;) {
            const qsizetype n = std::min(History::BatchLines, History::MaxPendingRecords - done);
            for (qsizetype i = 0; i < n; ++i)
                r.engine.logLine(r.server, "(12:00:00) flood line " + QByteArray::number(done + i));
            r.history->flush();
            done += n;
        }

        ModEntry ban;
        ban.id = QStringLiteral("b1");
        ban.target = QStringLiteral("ip:1.2.3.4");
        ban.start = 1000;
        const ModChange made{
            0,  ban.id, 1000, QStringLiteral("made"), QStringLiteral("local"), QStringLiteral("command line"),
            {}, {},     {}};
        const WatchHit seen{QStringLiteral("w1"), 1000, QStringLiteral("Alpha"), QStringLiteral("Bob"), {}, {}};
        const ActionRecord audit{1000, HistoryServer{QStringLiteral("morva"), QStringLiteral("morva")},
                                 QStringLiteral("command line"), QStringLiteral("ban made ip:1.2.3.4")};
        QVERIFY(r.history->recordModeration(ModerationBatch{{ban}, {made}, {seen}}, {audit}));
        r.engine.logLine(r.server, "(12:00:00) flood line after the ban");
        r.history->flush();

        r.store->release();
        r.history->sync();
        QCOMPARE(r.total(QStringLiteral("flood")), History::MaxPendingRecords);
        QCOMPARE(r.total(QStringLiteral("after")), 0); // past the bound
        QCOMPARE(r.store->moderationEntries(ModKind::Ban, true, 0), QList<ModEntry>{ban});
        QCOMPARE(r.store->moderationChanges(ban.id).size(), 1);
        QCOMPARE(r.store->watchHits(QStringLiteral("w1"), 0), QList<WatchHit>{seen});
        ActionFilter f;
        f.server = QStringLiteral("morva");
        const QList<ActionRow> rows = r.store->actions(f);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].line, audit.line);
    }

    // The size cap holds while a server floods, long before the hourly check; with no age limit the
    // players and actions lose their oldest too.
    void theSizeCapHoldsWhileWritingWithoutAnAgeLimit()
    {
        constexpr qint64 CapMB = 1;
        Rig r(m_home, CapMB, 0);
        r.history->sync();
        constexpr int Lines = 60000;
        for (int i = 0; i < Lines; ++i) {
            const QByteArray n = QByteArray::number(i);
            if (i % 10 == 0)
                r.engine.logLine(r.server, "(12:00:00) Player" + n + " joining game (10.1.2.3:23073)");
            else
                r.engine.logLine(r.server, "(12:00:00) [Bob] words of chat number " + n + " to fill the file w" + n);
            if (i % History::BatchLines == 0) {
                r.history->sync(); // never more than the bound waits: nothing is left out
                r.time.advance(1000);
            }
        }
        r.history->sync();
        // The file never grew past a few times the cap (the pages it ever used stay in the file).
        const qint64 highWater = pragma(r.dbPath(), "page_count") * pragma(r.dbPath(), "page_size");
        QVERIFY2(highWater < 3 * CapMB * 1024 * 1024, qPrintable(QString::number(highWater)));
        QVERIFY(r.log().contains("w" + QByteArray::number(Lines - 1)));
        QVERIFY(count(r.dbPath(), "players") < Lines / 10);
        QCOMPARE(r.total(QStringLiteral("w1")), 0); // the oldest went
        QCOMPARE(r.total(QStringLiteral("w") + QString::number(Lines - 1)), 1);
        QVERIFY(!r.consoleHas("History:"));
    }

    // The players remembered as recently written: those past SightingSeconds are let go, and endless
    // new names within that time never hold more than MaxSightings.
    void sightingsExpireAndStayBoundedUnderEndlessNewNames()
    {
        Rig r(m_home);
        int joins = 0;
        auto join = [&](const QByteArray& name) {
            r.engine.logLine(r.server, "(12:00:00) " + name + QByteArray::number(joins) + " joining game (10.0." +
                                           QByteArray::number(joins / 256 % 256) + '.' +
                                           QByteArray::number(joins % 256) + ":23073)");
            if (++joins % History::BatchLines == 0)
                r.history->sync(); // nothing waits past the bound: every join is written
        };
        constexpr int Old = 1500;
        for (int i = 0; i < Old; ++i)
            join("Old");
        QCOMPARE(r.history->sightingsHeld(), Old);
        r.time.advance((History::SightingSeconds + 1) * 1000);
        constexpr int Young = 2048;
        for (int i = 0; i < Young; ++i)
            join("Young");
        QVERIFY2(r.history->sightingsHeld() <= Young, qPrintable(QString::number(r.history->sightingsHeld())));

        for (int i = 0; i < 3 * History::MaxSightings; ++i) {
            join("New");
            QVERIFY(r.history->sightingsHeld() <= History::MaxSightings);
        }
        r.history->sync();
        // Every join is recorded, whatever was forgotten.
        QCOMPARE(count(r.dbPath(), "players"), joins);
    }

    // A one-character start of a word would gather most of the word index while writes wait behind
    // it: it is refused with a reason, before the worker sees it.
    void aShortPrefixIsRefusedWithAReason_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("refused");
        QTest::newRow("one letter") << "a*" << true;
        QTest::newRow("one letter, more stars") << "a**" << true;
        QTest::newRow("a star alone") << "*" << true;
        QTest::newRow("beside a whole word") << "hello b*" << true;
        QTest::newRow("last part of an address") << "10.0.0.1*" << true;
        QTest::newRow("one accented letter") << "ž*" << true;
        QTest::newRow("two letters") << "ab*" << false;
        QTest::newRow("two accented letters") << "žl*" << false;
        QTest::newRow("two digits of an address") << "10.0.0.12*" << false;
        QTest::newRow("whole words") << "a b" << false;
    }
    void aShortPrefixIsRefusedWithAReason()
    {
        QFETCH(QString, words);
        QFETCH(bool, refused);
        const QString problem = History::searchProblem(words);
        QCOMPARE(!problem.isEmpty(), refused);
        if (!refused)
            return;
        QVERIFY2(problem.contains(QStringLiteral("two letters or digits")), qPrintable(problem));
        // Answered (with nothing) while the worker is busy: it never waited for it.
        Rig r(m_home);
        r.history->sync();
        r.store->holdNextWrite();
        r.engine.logLine(r.server, "(12:00:00) held");
        r.history->flush();
        QVERIFY(r.store->waitHeld());
        std::optional<SearchResult> answer;
        QObject receiver;
        SearchQuery q;
        q.words = words;
        r.history->search(q, &receiver, [&](const SearchResult& x) { answer = x; });
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
        QCOMPARE(answer->total, 0);
        r.store->release();
    }
};

QTEST_GUILESS_MAIN(TestHistoryBounds)
#include "tst_history_bounds.moc"
