#include "core/connection_manager.h"
#include "core/virtual_time.h"
#include "history/history.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"
#include "support/recording_prompter.h"
#include "support/switched_history_store.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;
using morva::test::RecordingPrompter;
using morva::test::SwitchedHistoryStore;

namespace {

// An engine without the other services, a history over a store that can be switched out of reach,
// one tab "Alpha" for a simulated server.
struct Rig {
    QString home;
    VirtualTime time;
    RecordingPrompter prompter;
    soldatsim::SimServer sim{"secret"};
    Engine engine;
    SwitchedHistoryStore* store = nullptr;
    std::unique_ptr<History> history;
    int server = -1;

    Rig(const QString& dir, bool downAtStart)
        : home(dir)
        , engine(DataDir(dir), time, time, prompter)
    {
        server = engine.servers().create();
        Server& s = engine.servers().at(server);
        s.rename("Alpha");
        s.setHost("127.0.0.1");
        s.setPassword("secret");
        engine.servers().setCurrent(server);
        auto switched = std::make_unique<SwitchedHistoryStore>(home + QStringLiteral("/history.db"));
        store = switched.get();
        store->down = downAtStart;
        history = std::make_unique<History>(engine, std::move(switched));
    }
    ~Rig() { history.reset(); }

    bool connect()
    {
        sim.listen();
        engine.servers().at(server).setPort(sim.port());
        engine.connections().connectStored(server);
        return QTest::qWaitFor([&] { return consoleHas("Succesfully logged in."); }, 5000);
    }

    int consoleCount(const QByteArray& text)
    {
        int n = 0;
        for (const auto& l : engine.servers().at(server).console().lines())
            n += l.text.contains(text) ? 1 : 0;
        return n;
    }
    bool consoleHas(const QByteArray& text) { return consoleCount(text) > 0; }

    std::optional<SearchResult> search(const QString& words)
    {
        std::optional<SearchResult> r;
        QObject receiver;
        SearchQuery q;
        q.words = words;
        history->search(q, &receiver, [&](const SearchResult& x) { r = x; });
        return QTest::qWaitFor([&] { return r.has_value(); }, 10000) ? r : std::nullopt;
    }
    qint64 total(const QString& words)
    {
        const auto r = search(words);
        return r ? r->total : -1;
    }
};

ModEntry aBan()
{
    ModEntry ban;
    ban.id = QStringLiteral("b1");
    ban.target = QStringLiteral("ip:1.2.3.4");
    ban.start = 1000;
    return ban;
}

} // namespace

class TestHistoryOutage : public QObject {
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

    // The store goes out of reach in the middle of a flood: the history says so once, keeps everything
    // up to its bound in order and leaves out only what comes past it; the consoles and queries never
    // wait; once the store answers again what was kept is written, then the drop count is said once.
    void anOutageKeepsWhatWaitsWithinTheBound()
    {
        Rig r(m_home, false);
        QVERIFY(r.connect());
        r.engine.logLine(r.server, "(12:00:00) before the outage");
        r.history->sync();
        QCOMPARE(r.total(QStringLiteral("before")), 1);

        const int writesBefore = r.store->writes;
        r.store->down = true;
        r.engine.logLine(r.server, "(12:00:00) flood line 0");
        r.history->flush();
        QVERIFY(
            QTest::qWaitFor([&] { return r.consoleHas("History: the history's database cannot be reached"); }, 10000));
        // The first went alone; then whole batches while they stay within the bound.
        constexpr qsizetype Lines = History::MaxPendingRecords + 2 * History::BatchLines + 1;
        for (qsizetype i = 1; i < Lines; ++i)
            r.engine.logLine(r.server, "(12:00:00) flood line " + QByteArray::number(i));
        r.history->flush();
        const qsizetype kept = 1 + (History::MaxPendingRecords - 1) / History::BatchLines * History::BatchLines;
        QCOMPARE(r.history->active(), true);

        // A ban made meanwhile is kept too, past the bound.
        QVERIFY(r.history->recordModeration(ModerationBatch{{aBan()}, {}, {}}));
        // The real pipeline's line reaches the console at once; a query is answered (with nothing) at once.
        r.sim.chat("Bob", "during the outage");
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas("during the outage"); }, 5000));
        QCOMPARE(r.total(QStringLiteral("before")), 0);
        QVERIFY(!r.consoleHas("could not keep up")); // said once caught up, not before

        const int writesWhileDown = r.store->writes - writesBefore;
        r.store->down = false;
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas("History: the history's database answers again"); }, 20000));
        r.history->sync();
        const QByteArray note = "History: the history could not keep up; " + QByteArray::number(Lines - kept) +
                                " lines and records were not recorded in it";
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas(note); }, 10000));
        QCOMPARE(r.consoleCount("History:"), 3);
        QCOMPARE(r.total(QStringLiteral("flood")), kept);
        // A small batch still fits within the bound: the chat line is kept.
        QCOMPARE(r.total(QStringLiteral("outage")), 2);
        {
            QList<ModEntry> bans;
            bool answered = false;
            QObject receiver;
            r.history->moderationEntries(ModKind::Ban, false, 0, &receiver, [&](const QList<ModEntry>& e) {
                bans = e;
                answered = true;
            });
            QVERIFY(QTest::qWaitFor([&] { return answered; }, 10000));
            QCOMPARE(bans, QList<ModEntry>{aBan()});
        }
        // Kept batches are not tried one by one while the store is out of reach.
        QVERIFY2(writesWhileDown < 20, qPrintable(QString::number(writesWhileDown)));

        // Caught up, the history records again.
        r.sim.chat("Bob", "after the outage");
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas("after the outage"); }, 5000));
        QCOMPARE(r.total(QStringLiteral("after")), 1);
    }

    // A store out of reach at start is tried again until it answers: nothing recorded meanwhile is lost.
    void aStoreOutOfReachAtStartIsTriedAgain()
    {
        Rig r(m_home, true);
        r.engine.logLine(r.server, "(12:00:00) recorded while unreachable");
        r.history->flush();
        QVERIFY(QTest::qWaitFor([&] { return r.store->opens >= 2; }, 10000));
        QVERIFY(r.consoleHas("History: the history's database cannot be reached (could not connect"));
        QCOMPARE(r.history->active(), true);
        r.store->down = false;
        QVERIFY(
            QTest::qWaitFor([&] { return r.consoleHas("History: the history's database answers again; 1 "); }, 20000));
        QCOMPARE(r.total(QStringLiteral("unreachable")), 1);
        QCOMPARE(r.consoleCount("History:"), 2);
    }
};

QTEST_GUILESS_MAIN(TestHistoryOutage)
#include "tst_history_outage.moc"
