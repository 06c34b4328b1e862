#include "support/engine_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

using namespace morva;
using morva::test::EngineFixture;

namespace {

constexpr int Bound = 10000; // every wait on a real socket ends by then

// Runs the event loop until done() holds, returning as soon as it does; false after boundMs. Unlike
// QTRY_* and qWaitFor it does not pause between passes, which keeps a thousand round trips quick.
bool waitUntil(const std::function<bool()>& done, int boundMs = Bound)
{
    QDeadlineTimer deadline(boundMs);
    QTimer guard; // a blocking pass never outlives the bound by more than a tick
    guard.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Forwards to the virtual clock's timers and counts the ones alive, so a timer left behind by a
// closed session shows.
class CountingTimers final : public TimerFactory {
public:
    explicit CountingTimers(TimerFactory& inner)
        : m_inner(inner)
    {
    }
    std::unique_ptr<Timer> createTimer() override
    {
        auto t = m_inner.createTimer();
        ++m_live;
        QObject::connect(t.get(), &QObject::destroyed, &m_context, [this] { --m_live; });
        return t;
    }
    int live() const { return m_live; }

private:
    TimerFactory& m_inner;
    QObject m_context; // cuts the counting when this goes before the timers
    int m_live = 0;
};

// The engine fixture with its timers counted.
struct CountedFixture : EngineFixture {
    CountingTimers timers{time};
    CountedFixture()
    {
        engine = std::make_unique<Engine>(DataDir(home.path()), time, timers, prompter);
        engine->setScriptRunner(&runner);
    }
};

// What a session could leave behind.
struct Footprint {
    int fds = 0;
    int engineObjects = 0; // the engine's QObject tree and every server's connection tree
    int engineSockets = 0;
    int timers = 0;
    bool operator==(const Footprint&) const = default;
};

int openFds()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

Footprint footprint(CountedFixture& f)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Footprint p;
    p.fds = openFds();
    p.engineObjects = int(f.engine->findChildren<QObject*>().size());
    for (int i = 0; i < f.engine->servers().count(); ++i) {
        const Server& s = f.server(i);
        p.engineObjects +=
            int(s.connection().findChildren<QObject*>().size() + s.console().findChildren<QObject*>().size());
        p.engineSockets += int(s.connection().findChildren<QTcpSocket*>().size());
    }
    p.timers = f.timers.live();
    return p;
}

enum class Drop { MidLine, Burst, CutPacket, AfterPassword };

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Connect, log in and disconnect again and again: every session reads the same in the console
    // and in the log, and nothing piles up in the process.
    void connectCyclesLeaveNothingBehind_data()
    {
        QTest::addColumn<int>("servers");
        QTest::addColumn<int>("rounds");
        QTest::newRow("one server") << 1 << 1000;
        QTest::newRow("three servers at once") << 3 << 100;
    }
    void connectCyclesLeaveNothingBehind()
    {
        QFETCH(int, servers);
        QFETCH(int, rounds);
        CountedFixture f;
        // Each server its own server: servers sharing an address also share their connection's notices.
        std::vector<std::unique_ptr<soldatsim::SimServer>> others;
        QList<soldatsim::SimServer*> sims{&f.sim};
        for (int i = 1; i < servers; ++i) {
            others.push_back(std::make_unique<soldatsim::SimServer>("secret"));
            QVERIFY(others.back()->listen());
            sims.append(others.back().get());
        }
        const QByteArray loggedIn = "(12:00:00) Succesfully logged in.";
        const QByteArray disconnected = "(12:00:00) Disconnected from 127.0.0.1";

        // Console lines of each server's sessions, one list per session.
        QList<QList<QList<QByteArray>>> sessions(servers);
        QObject listener; // goes before the lists it writes to
        for (int i = 0; i < servers; ++i) {
            QCOMPARE(f.addServer(), i);
            f.server(i).setPort(sims[i]->port());
            connect(&f.server(i).console(), &ServerConsole::lineAppended, &listener,
                    [&sessions, i](const ConsoleLine& l) { sessions[i].last().append(l.text); });
        }
        QCOMPARE(f.engine->servers().current(), 0);
        const QByteArray port0 = QByteArray::number(f.sim.port());
        auto simSockets = [&] {
            int n = 0;
            for (const auto* s : sims)
                n += int(s->findChildren<QTcpSocket*>().size()) + s->adminCount();
            return n;
        };

        auto round = [&]() -> bool {
            for (int i = 0; i < servers; ++i)
                sessions[i].append(QList<QByteArray>());
            // The current server the way the user connects it, the others as "Connect All" does.
            if (!f.engine->connections().connectServer(f.engine->servers().current(), {"127.0.0.1", port0, "secret"}))
                return false;
            for (int i = 1; i < servers; ++i)
                f.engine->connections().connectStored(i);
            const bool in = waitUntil([&] {
                for (int i = 0; i < servers; ++i)
                    if (!sessions[i].last().contains(loggedIn))
                        return false;
                return true;
            });
            if (servers == 1)
                f.engine->connections().disconnectServer(f.engine->servers().current());
            else
                f.engine->connections().disconnectAll();
            return in;
        };

        QVERIFY(round()); // the first session may make what lives on (DNS, buffers)
        (void)waitUntil([&] { return simSockets() == 0 && footprint(f).engineSockets == 0; });
        const Footprint before = footprint(f);
        QCOMPARE(before.engineSockets, 0);
        QCOMPARE(simSockets(), 0);
        for (int r = 1; r < rounds; ++r)
            if (!round())
                QFAIL(qPrintable(QStringLiteral("round %1 did not log in").arg(r)));

        for (int i = 0; i < servers; ++i) {
            QVERIFY(!f.server(i).connected());
            QCOMPARE(sessions[i].size(), rounds);
            const QByteArray connecting =
                "(12:00:00) Connecting to 127.0.0.1:" + QByteArray::number(sims[i]->port()) + "...";
            const QList<QByteArray> log = f.logLines(f.server(i).name());
            qsizetype at = 0;
            for (int r = 0; r < rounds; ++r) {
                const QList<QByteArray>& shown = sessions[i].at(r);
                QVERIFY(!shown.isEmpty());
                // Console: connecting, the server's lines with the login among them, disconnected.
                QCOMPARE(shown.first(), connecting);
                QVERIFY(shown.contains(loggedIn));
                QCOMPARE(shown.last(), disconnected);
                // Log: the same lines framed by the session markers, nothing lost or doubled.
                QVERIFY2(log.value(at).startsWith("Session Start: "), qPrintable(QString::number(r)));
                QCOMPARE(log.mid(at + 1, shown.size()), shown);
                at += 1 + shown.size();
                QVERIFY(log.value(at).startsWith("Session Close: "));
                QCOMPARE(log.value(at + 1), QByteArray());
                at += 2;
            }
            QCOMPARE(at, log.size());
        }
        QCOMPARE(f.runsOf("OnConnect.txt").size(), servers * rounds);
        QCOMPARE(f.runsOf("OnDisconnect.txt").size(), servers * rounds);

        // Closed sockets finish their close in the background; once they have, all is as before.
        (void)waitUntil([&] { return footprint(f) == before && simSockets() == 0; });
        const Footprint after = footprint(f);
        QCOMPARE(after.fds, before.fds);
        QCOMPARE(after.engineObjects, before.engineObjects);
        QCOMPARE(after.engineSockets, 0);
        QCOMPARE(simSockets(), 0);
        QCOMPARE(after.timers, before.timers);
    }

    // The server goes away at the worst moments: every line that arrived before is shown and logged,
    // then the session ends as lost, and the server can connect again.
    void serverDropsKeepWhatArrived_data()
    {
        QTest::addColumn<int>("drop");
        QTest::newRow("mid-line") << int(Drop::MidLine);
        QTest::newRow("right after a burst") << int(Drop::Burst);
        QTest::newRow("inside a refresh packet") << int(Drop::CutPacket);
        QTest::newRow("right after the password") << int(Drop::AfterPassword);
    }
    void serverDropsKeepWhatArrived()
    {
        QFETCH(int, drop);
        EngineFixture f;
        const int s = f.addServer();
        QList<QByteArray> arrived; // console lines the server's last bytes must give, in order
        switch (Drop(drop)) {
        case Drop::AfterPassword: {
            // Dropped on reading the password, before any answer.
            const auto hook = connect(&f.sim, &soldatsim::SimServer::lineReceived, &f.sim, [&f](const QByteArray& l) {
                if (l == "secret")
                    f.sim.dropConnections();
            });
            f.engine->connections().connectStored(s);
            QVERIFY(waitUntil([&] { return f.consoleTexts(s).size() >= 2; }));
            disconnect(hook);
            break;
        }
        case Drop::MidLine:
        case Drop::Burst:
        case Drop::CutPacket:
            QVERIFY(f.connectAndLogin(s));
            // The answers to the opening queries are in, so what follows is the last of the session.
            QVERIFY(waitUntil([&] { return f.server(s).status().RespawnText.contains(" - "); }));
            if (Drop(drop) == Drop::MidLine) {
                f.sim.sendRaw("whole line\r\nhalf a li");
                arrived = {"(12:00:00) whole line", "(12:00:00) half a li"};
                f.sim.dropConnections();
            } else if (Drop(drop) == Drop::Burst) {
                QList<QByteArray> burst;
                for (int i = 0; i < 500; ++i) {
                    burst.append("burst " + QByteArray::number(i));
                    arrived.append("(12:00:00) burst " + QByteArray::number(i));
                }
                f.sim.sendBurst(burst);
                f.sim.dropConnections();
            } else {
                // A player who joined after the first packet must not appear from half a packet.
                soldatsim::SimPlayer late;
                late.name = "Latecomer";
                late.team = 1;
                late.number = 2;
                QCOMPARE(f.sim.addPlayer(late, 1), 1);
                f.sim.sendLine("before the cut");
                arrived = {"(12:00:00) before the cut"};
                f.sim.cutNextRefresh();
                QVERIFY(f.server(s).connection().sendLine("REFRESHX"));
            }
            break;
        }

        const QByteArray lost = "(12:00:00) Connection to the server lost";
        QVERIFY(waitUntil([&] { return !f.server(s).connected() && f.consoleTexts(s).contains(lost); }));
        const QList<QByteArray> console = f.consoleTexts(s);
        QCOMPARE(console.count(lost), 1);
        QCOMPARE(console.last(), lost);
        QCOMPARE(console.mid(console.size() - 1 - arrived.size(), arrived.size()), arrived);
        const QList<QByteArray> log = f.logLines("Server1");
        QCOMPARE(log.mid(log.size() - 3 - arrived.size(), arrived.size()), arrived);
        QCOMPARE(log.value(log.size() - 3), lost);
        QVERIFY(log.value(log.size() - 2).startsWith("Session Close: "));
        QCOMPARE(log.last(), QByteArray());
        QCOMPARE(f.runsOf("OnDisconnect.txt").size(), 1);

        if (Drop(drop) == Drop::AfterPassword) {
            QCOMPARE(console.size(), 2); // connecting, lost: no login was ever seen
            QVERIFY(f.runsOf("OnConnect.txt").isEmpty());
        }
        if (Drop(drop) == Drop::CutPacket) {
            QCOMPARE(f.server(s).image().PlayerName[1], QByteArray());
            QCOMPARE(f.runsOf("OnRefresh.txt").size(), 1);
        }

        // Nothing is stuck: the same server logs in again.
        QVERIFY(f.connectAndLogin(s));
    }

    // A log that cannot be written costs the log only: the console shows exactly what it shows on a
    // healthy disk, with no word about the log, the session carries on, and once the disk takes
    // lines again the later lines are logged.
    void unwritableLogCostsOnlyTheLog_data()
    {
        QTest::addColumn<bool>("fullDisk"); // else the logs folder cannot be made
        QTest::newRow("log file on a full disk") << true;
        QTest::newRow("logs is a plain file") << false;
    }
    void unwritableLogCostsOnlyTheLog()
    {
        QFETCH(bool, fullDisk);
        if (fullDisk && !QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full on this system");

        auto session = [](EngineFixture& f) -> QList<QByteArray> {
            const int s = f.addServer();
            if (!f.connectAndLogin(s) || !waitUntil([&] { return f.server(s).status().RespawnText.contains(" - "); }))
                return {};
            f.sim.sendBurst({"[Bob] one", "/say two", "three"});
            if (!waitUntil([&] { return f.consoleTexts(s).last() == "(12:00:00) three"; }))
                return {};
            return f.consoleTexts(s);
        };

        EngineFixture healthy;
        const QList<QByteArray> expected = session(healthy);
        QVERIFY(expected.size() > 4);
        QVERIFY(healthy.logLines("Server1").contains("(12:00:00) three"));

        EngineFixture f;
        const QString logs = f.home.filePath(QStringLiteral("logs"));
        const QString file = logs + QStringLiteral("/Server1.txt");
        if (fullDisk) {
            QVERIFY(QDir().mkdir(logs));
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), file));
        } else {
            QFile plain(logs);
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.write("not a folder\n");
        }
        const QList<QByteArray> shown = session(f);
        QVERIFY(!shown.isEmpty());
        // The connecting line names each simulator's own port; everything after it is the same.
        QCOMPARE(shown.first(), "(12:00:00) Connecting to 127.0.0.1:" + QByteArray::number(f.sim.port()) + "...");
        QCOMPARE(shown.mid(1), expected.mid(1));
        QVERIFY(f.server(0).connected());
        if (!fullDisk) {
            QFile plain(logs);
            QVERIFY(plain.open(QIODevice::ReadOnly));
            QCOMPARE(plain.readAll(), QByteArray("not a folder\n"));
        }

        // The disk takes lines again.
        QVERIFY(QFile::remove(fullDisk ? file : logs));
        f.sim.sendLine("after repair");
        QVERIFY(waitUntil([&] { return f.consoleTexts(0).last() == "(12:00:00) after repair"; }));
        f.engine->connections().disconnectServer(f.engine->servers().current());
        const QList<QByteArray> log = f.logLines("Server1");
        QCOMPARE(log.size(), 4);
        QCOMPARE(log.value(0), QByteArray("(12:00:00) after repair"));
        QCOMPARE(log.value(1), QByteArray("(12:00:00) Disconnected from 127.0.0.1"));
        QVERIFY(log.value(2).startsWith("Session Close: "));
        QCOMPARE(log.value(3), QByteArray());
        QCOMPARE(f.consoleTexts(0).mid(shown.size()),
                 (QList<QByteArray>{"(12:00:00) after repair", "(12:00:00) Disconnected from 127.0.0.1"}));
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
