#include "admin/ban_list.h"
#include "admin/player_notes.h"
#include "admin/watchlist.h"
#include "core/connection_manager.h"
#include "core/virtual_time.h"
#include "history/history.h"
#include "history/moderation_sync.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"
#include "support/recording_prompter.h"
#include "support/switched_history_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;
using morva::test::RecordingPrompter;
using morva::test::SwitchedHistoryStore;

namespace {

// One MORVA service: its own data directory and simulated server, the history in a store it shares
// with the others (one SQLite file here; the fleet test runs the same on PostgreSQL).
struct Service {
    RecordingPrompter prompter;
    soldatsim::SimServer sim{"secret"};
    Engine engine;
    SwitchedHistoryStore* store = nullptr;
    int server = -1;

    Service(const QString& home, const QString& db, VirtualTime& time)
        : engine(DataDir(home), time, time, prompter)
    {
        auto shared = std::make_unique<SwitchedHistoryStore>(db, true);
        store = shared.get();
        engine.useHistoryStore(std::move(shared));
        engine.enableServices();
        server = engine.servers().create();
        Server& s = engine.servers().at(server);
        s.rename("Alpha");
        s.setHost("127.0.0.1");
        s.setPassword("secret");
        settle();
    }

    bool connect()
    {
        sim.listen();
        engine.servers().at(server).setPort(sim.port());
        engine.connections().connectStored(server);
        return QTest::qWaitFor(
            [&] {
                for (const auto& l : engine.servers().at(server).console().lines())
                    if (l.text.contains("Succesfully logged in."))
                        return true;
                return false;
            },
            5000);
    }

    // Everything asked of the history so far is answered and its answers taken in.
    void settle()
    {
        engine.history()->sync();
        QCoreApplication::processEvents();
    }

    QStringList banIds()
    {
        QStringList ids;
        for (const ModEntry& e : engine.banList().entries(ModKind::Ban, {}))
            ids.append(e.id);
        return ids;
    }
};

} // namespace

class TestModerationSync : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    int m_n = 0;

    QString dir(const QString& name)
    {
        const QString d = m_tmp.filePath(QString::number(m_n) + name);
        QDir().mkpath(d);
        return d;
    }

    // The next poll of every service, read and taken in.
    static void poll(VirtualTime& time, std::initializer_list<Service*> services)
    {
        time.advance(ModerationSync::PollMs);
        for (Service* s : services)
            s->settle();
    }

private Q_SLOTS:
    void init() { ++m_n; }

    // A ban made on one service holds on the other's server at its next poll, without a restart: the
    // banned name joining there is kicked; lifted on the first, it is let go on the second. Watches and
    // notes follow the same way.
    void aChangeOnOneServiceHoldsOnTheOther()
    {
        VirtualTime time;
        const QString db = dir(QStringLiteral("db")) + QStringLiteral("/history.db");
        Service a(dir(QStringLiteral("a")), db, time);
        Service b(dir(QStringLiteral("b")), db, time);
        QVERIFY(b.connect());

        const ModOutcome ban = a.engine.banList().ban(QStringLiteral("name:Dutch"), 0, QStringLiteral("aimbot"), {});
        QVERIFY(ban.ok);
        QVERIFY(a.engine.watchlist().watch(QStringLiteral("name:Spy"), 0, QStringLiteral("alt?"), {}).ok);
        QVERIFY(a.engine.playerNotes().add(QStringLiteral("Spy"), QStringLiteral("asks for admin")).ok);
        a.settle();
        QCOMPARE(b.banIds(), QStringList());
        poll(time, {&a, &b});
        QCOMPARE(b.banIds(), QStringList{ban.entry.id});
        QCOMPARE(a.banIds(), QStringList{ban.entry.id}); // its own, not taken in twice
        QCOMPARE(b.engine.watchlist().entries({}).size(), 1);
        QCOMPARE(b.engine.playerNotes().notesFor(QStringLiteral("Spy")).size(), 1);

        b.sim.join("Dutch", "10.0.0.9", 23073, "HWDutch");
        QVERIFY(QTest::qWaitFor([&] { return b.sim.receivedLines().contains("/kick Dutch"); }, 10000));

        QVERIFY(a.engine.banList().lift(ban.entry.id, QStringLiteral("appeal")).ok);
        QVERIFY(a.engine.watchlist().unwatch(QStringLiteral("name:Spy"), QStringLiteral("cleared")).ok);
        a.settle();
        poll(time, {&a, &b});
        QCOMPARE(b.banIds(), QStringList());
        QVERIFY(!b.engine.banList().banFor(b.server, "Dutch", "10.0.0.9", "HWDutch"));
        QCOMPARE(b.engine.watchlist().entries({}).size(), 0);
        // Recorded once, by the service that made each change.
        bool answered = false;
        QList<ModChange> changes;
        QObject receiver;
        b.engine.history()->moderationChanges(ban.entry.id, &receiver, [&](const QList<ModChange>& c) {
            changes = c;
            answered = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 10000));
        QCOMPARE(changes.size(), 2);
    }

    // A timed ban runs out on every service that holds it, each at its own timer: the store keeps the
    // first one's "expired" and no other, so the audit says it once.
    void aTimedBanRunningOutIsRecordedOnce()
    {
        VirtualTime time;
        const QString db = dir(QStringLiteral("db")) + QStringLiteral("/history.db");
        Service a(dir(QStringLiteral("a")), db, time);
        Service b(dir(QStringLiteral("b")), db, time);
        const ModOutcome ban = a.engine.banList().ban(QStringLiteral("name:Brief"), 60, QStringLiteral("cool off"), {});
        QVERIFY(ban.ok);
        a.settle();
        poll(time, {&a, &b});
        QCOMPARE(b.banIds(), QStringList{ban.entry.id});
        time.advance(61 * 1000);
        a.settle();
        b.settle();
        poll(time, {&a, &b});
        QCOMPARE(a.banIds(), QStringList());
        QCOMPARE(b.banIds(), QStringList());
        bool answered = false;
        QStringList actions;
        QObject receiver;
        b.engine.history()->moderationChanges(ban.entry.id, &receiver, [&](const QList<ModChange>& changes) {
            for (const ModChange& c : changes)
                actions.append(c.action);
            answered = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 10000));
        QCOMPARE(actions.count(QStringLiteral("expired")), 1);
    }

    // A service's own change read back by a poll asked before its next change is not taken in again: a
    // ban made and lifted at once stays lifted.
    void anOwnChangeReadBackIsNotTakenInAgain()
    {
        VirtualTime time;
        const QString db = dir(QStringLiteral("db")) + QStringLiteral("/history.db");
        Service b(dir(QStringLiteral("b")), db, time);
        const ModOutcome ban = b.engine.banList().ban(QStringLiteral("name:Quick"), 0, {}, {});
        QVERIFY(ban.ok);
        time.advance(ModerationSync::PollMs); // the poll is asked behind the ban's write
        QVERIFY(b.engine.banList().lift(ban.entry.id, {}).ok);
        b.settle();
        QCOMPARE(b.banIds(), QStringList());
        poll(time, {&b});
        QCOMPARE(b.banIds(), QStringList());
    }

    // While the store is out of reach nothing is read and nothing is lost: the next poll after it
    // answers again reads from where the last one ended.
    void aChangeMadeWhileUnreachableArrivesAfter()
    {
        VirtualTime time;
        const QString db = dir(QStringLiteral("db")) + QStringLiteral("/history.db");
        Service a(dir(QStringLiteral("a")), db, time);
        Service b(dir(QStringLiteral("b")), db, time);
        b.store->down = true;
        const ModOutcome ban = a.engine.banList().ban(QStringLiteral("ip:10.9.9.9"), 0, {}, {});
        a.settle();
        poll(time, {&b});
        QCOMPARE(b.banIds(), QStringList());
        b.store->down = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                poll(time, {&b});
                return b.banIds() == QStringList{ban.entry.id};
            },
            20000));
    }
};

QTEST_GUILESS_MAIN(TestModerationSync)
#include "tst_moderation_sync.moc"
