// Services of a fleet on one real PostgreSQL (started by the test): what one records the others find,
// a ban made on one holds on the others' servers, and a restart of the database in the middle of a
// flood loses nothing that was kept within the bound.
#include "admin/ban_list.h"
#include "core/connection_manager.h"
#include "core/send_origin.h"
#include "core/virtual_time.h"
#include "history/history.h"
#include "history/moderation_sync.h"
#include "history/postgres_history_store.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"
#include "support/postgres_server.h"
#include "support/recording_prompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;
using morva::test::PostgresServer;
using morva::test::RecordingPrompter;

namespace {

// Runs one or two Engine-backed services, each with a simulated game server, against one
// PostgreSQL server that initTestCase starts once. Each Service wires its Engine to a
// PostgresHistoryStore under an instance name, then creates and selects one server tab. connect()
// then points that tab at the service's SimServer and waits for the login. Tests drive the game
// side through the sim, wait on console text, and read back through the history's asynchronous
// search and actions callbacks, calling settle() first so history has synced. All services in a
// test share one VirtualTime, so advancing it moves every service's clock together, and each test
// gets a new database.
struct Service {
    RecordingPrompter prompter;
    // The sim's password matches the one the constructor sets on the tab, so the login in
    // connect() can succeed.
    soldatsim::SimServer sim{"secret"};
    Engine engine;
    // Index of this service's one server tab; -1 until the constructor creates it.
    int server = -1;

    Service(const QString& home, const QString& uri, const QString& instance, const QByteArray& tab, VirtualTime& time)
        : engine(DataDir(home), time, time, prompter)
    {
        // Each record this store writes carries the instance name, which the other service's
        // search hits and audit rows report back (eu-1 in the first test).
        engine.useHistoryStore(std::make_unique<PostgresHistoryStore>(uri, instance));
        engine.enableServices();
        server = engine.servers().create();
        Server& s = engine.servers().at(server);
        s.rename(tab);
        s.setHost("127.0.0.1");
        s.setPassword("secret");
        engine.servers().setCurrent(server);
        settle();
    }

    bool connect()
    {
        // The port is read from the sim after listen() and stored on the tab before the stored
        // connection is opened.
        sim.listen();
        engine.servers().at(server).setPort(sim.port());
        engine.connections().connectStored(server);
        // Succeeds only if the login line reaches this tab's console within 10 s.
        return QTest::qWaitFor([&] { return consoleHas("Succesfully logged in."); }, 10000);
    }
    bool consoleHas(const QByteArray& text) { return consoleCount(text) > 0; }
    int consoleCount(const QByteArray& text)
    {
        int n = 0;
        for (const auto& l : engine.servers().at(server).console().lines())
            n += l.text.contains(text) ? 1 : 0;
        return n;
    }
    void settle()
    {
        // Tests call this after logging, so a search here or on another service finds the records.
        engine.history()->sync();
        QCoreApplication::processEvents();
    }

    std::optional<SearchResult> search(const QString& words)
    {
        std::optional<SearchResult> r;
        QObject receiver;
        SearchQuery q;
        q.words = words;
        // The callback writes into r, which the wait below polls; the receiver lives only for this
        // call.
        engine.history()->search(q, &receiver, [&](const SearchResult& x) { r = x; });
        // Waits up to 20 s; a timeout gives nullopt, which total() turns into -1.
        return QTest::qWaitFor([&] { return r.has_value(); }, 20000) ? r : std::nullopt;
    }
    qint64 total(const QString& words)
    {
        const auto r = search(words);
        return r ? r->total : -1;
    }
};

} // namespace

class TestFleetPostgres : public QObject {
    Q_OBJECT

    PostgresServer m_pg;
    QString m_problem;
    QTemporaryDir m_tmp;
    // Raised before each test, so home() gives names like 1one and 2one that never collide across
    // tests.
    int m_n = 0;

    QString home(const char* name)
    {
        const QString d = m_tmp.filePath(QString::number(m_n) + QLatin1String(name));
        QDir().mkpath(d);
        return d;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without a server the reason is kept, and init() skips every test with it.
        if (!PostgresServer::available()) {
            m_problem = PostgresServer::unavailableReason();
            return;
        }
        QVERIFY2(m_pg.start(), qPrintable(m_pg.errorString()));
    }
    void init()
    {
        ++m_n;
        if (!m_problem.isEmpty())
            QSKIP(qPrintable(m_problem));
    }

    // Two services, each with its own server: a chat line recorded by one is found by the other with
    // the instance and server that saw it, a command sent by one is in the other's audit, and a ban
    // made on one kicks the banned name joining the other's server.
    void twoServicesShareSearchAuditAndBans()
    {
        const QString db = m_pg.createDatabase();
        QVERIFY2(!db.isEmpty(), qPrintable(m_pg.errorString()));
        VirtualTime time;
        // Both services use the same database, one over the socket and one over TCP, so both
        // access paths write to and read from the same tables.
        Service one(home("one"), m_pg.socketUri(db), QStringLiteral("eu-1"), "Alpha", time);
        Service two(home("two"), m_pg.tcpUri(db), QStringLiteral("us-1"), "Bravo", time);
        QVERIFY(one.connect());
        QVERIFY(two.connect());

        one.sim.chat("Bob", "fleetwide hello");
        // Waits until one has seen the chat line, so it is logged before settle() writes it out.
        QVERIFY(QTest::qWaitFor([&] { return one.consoleHas("fleetwide hello"); }, 10000));
        {
            // SendOrigin tags the command sent inside this scope; the audit row checked below must
            // carry "web alice".
            const SendOrigin origin("web alice");
            QVERIFY(one.engine.sendToServer(one.server, "/say audited across"));
        }
        // Only one's history is synced; two must then find the row in the shared database.
        one.settle();
        const auto found = two.search(QStringLiteral("fleetwide"));
        QVERIFY(found);
        QCOMPARE(found->total, 1);
        QCOMPARE(found->hits[0].instance, QStringLiteral("eu-1"));
        QCOMPARE(found->hits[0].server, QStringLiteral("Alpha"));
        QVERIFY(found->hits[0].text.contains(QStringLiteral("fleetwide hello")));

        std::optional<QList<ActionRow>> audit;
        QObject receiver;
        ActionFilter f;
        f.contains = QStringLiteral("audited across");
        two.engine.history()->actions(f, &receiver, [&](const QList<ActionRow>& rows) { audit = rows; });
        QVERIFY(QTest::qWaitFor([&] { return audit.has_value(); }, 20000));
        QCOMPARE(audit->size(), 1);
        QCOMPARE(audit->at(0).instance, QStringLiteral("eu-1"));
        QCOMPARE(audit->at(0).server, QStringLiteral("Alpha"));
        QCOMPARE(audit->at(0).origin, QStringLiteral("web alice"));

        // The ban on the name target is made on one only; two learns of it through the database.
        QVERIFY(one.engine.banList().ban(QStringLiteral("name:Dutch"), 0, QStringLiteral("aimbot"), {}).ok);
        one.settle();
        // Advancing the shared clock by the poll interval lets two's moderation sync poll the
        // database.
        time.advance(ModerationSync::PollMs);
        QVERIFY(QTest::qWaitFor([&] { return !two.engine.banList().entries(ModKind::Ban, {}).isEmpty(); }, 20000));
        two.sim.join("Dutch", "10.0.0.9", 23073, "HWDutch");
        // Two enforces the ban by sending a kick to its own sim server.
        QVERIFY(QTest::qWaitFor([&] { return two.sim.receivedLines().contains("/kick Dutch"); }, 10000));
    }

    // The database stops in the middle of a flood and starts again: the console keeps going, what was
    // kept within the bound is all written once it answers, and what came past the bound is counted
    // once.
    void aRestartOfTheDatabaseMidFloodLosesNothingKept()
    {
        const QString db = m_pg.createDatabase();
        QVERIFY2(!db.isEmpty(), qPrintable(m_pg.errorString()));
        VirtualTime time;
        Service one(home("one"), m_pg.tcpUri(db), QStringLiteral("eu-1"), "Alpha", time);
        QVERIFY(one.connect());
        constexpr qsizetype Before = 3 * History::BatchLines;
        for (qsizetype i = 0; i < Before; ++i)
            one.engine.logLine(one.server, "(12:00:00) flood line " + QByteArray::number(i));
        one.settle();

        // Stopped only after settle(), so all Before lines are stored first.
        m_pg.stop();
        one.engine.logLine(one.server, "(12:00:00) flood line during 0");
        // Flushing this single line makes history try the unreachable database, which brings out
        // the console warning.
        one.engine.history()->flush();
        QVERIFY(QTest::qWaitFor([&] { return one.consoleHas("History: the history's database cannot be reached"); },
                                20000));
        // One more than the pending bound plus two batches, so lines must be dropped.
        constexpr qsizetype During = History::MaxPendingRecords + 2 * History::BatchLines + 1;
        for (qsizetype i = 1; i < During; ++i)
            one.engine.logLine(one.server, "(12:00:00) flood line during " + QByteArray::number(i));
        one.engine.history()->flush();
        one.sim.chat("Bob", "console goes on");
        QVERIFY(QTest::qWaitFor([&] { return one.consoleHas("console goes on"); }, 10000));

        QVERIFY2(m_pg.start(), qPrintable(m_pg.errorString()));
        QVERIFY(
            QTest::qWaitFor([&] { return one.consoleHas("History: the history's database answers again"); }, 120000));
        one.settle();
        // Lines expected to survive: the first line plus as many whole batches as fit in the rest
        // of the bound, integer division rounding down; were the bound 10 and a batch 4, kept
        // would be 1 + 9 / 4 * 4 = 9.
        const qsizetype kept = 1 + (History::MaxPendingRecords - 1) / History::BatchLines * History::BatchLines;
        QVERIFY(QTest::qWaitFor([&] { return one.consoleHas("History: the history could not keep up; "); }, 60000));
        // The trailing space pins the whole dropped count, During - kept, so a longer number with
        // the same digits in front does not match.
        QVERIFY(one.consoleHas("History: the history could not keep up; " + QByteArray::number(During - kept) + " "));
        QCOMPARE(one.total(QStringLiteral("during")), kept);
        // Lines before and during the outage both hold "flood", so the total is Before plus the
        // kept outage lines.
        QCOMPARE(one.total(QStringLiteral("flood")), Before + kept);
        QCOMPARE(one.total(QStringLiteral("console")), 1);
    }
};

QTEST_GUILESS_MAIN(TestFleetPostgres)
#include "tst_fleet_postgres.moc"
