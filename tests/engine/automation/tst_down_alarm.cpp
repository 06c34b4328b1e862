// The server-down alarm in virtual time against soldat-sim: one alarm after DownAlarmSeconds of a
// server meant to be connected being down (disconnected, or silent while refreshes are asked for),
// one all-clear when it is back, nothing for a flapping server, a server the user disconnected or
// the alarm switched off; the desktop alert and the IRC line that go with it.
#include "automation/admin_alert.h"
#include "automation/automation.h"
#include "automation/down_alarm.h"

#include "support/engine_fixture.h"
#include "support/fake_seams.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace morva;
using morva::test::EngineFixture;
using morva::test::FakeChannel;

namespace {

struct AlarmFixture {
    EngineFixture f;
    FakeChannel channel;
    std::unique_ptr<DownAlarm> alarm;
    std::unique_ptr<QSignalSpy> alarms;
    std::unique_ptr<QSignalSpy> clears;
    int tab = -1;

    AlarmFixture()
    {
        f.engine->setChannel(&channel);
        alarm = std::make_unique<DownAlarm>(*f.engine);
        alarms = std::make_unique<QSignalSpy>(alarm.get(), &DownAlarm::alarm);
        clears = std::make_unique<QSignalSpy>(alarm.get(), &DownAlarm::allClear);
    }

    qint64 now() const { return f.time.now().toSecsSinceEpoch(); }
    // The alarm's IRC lines among the channel's (connects are told there too).
    QList<QByteArray> told() const { return toldOf(channel); }
    static QList<QByteArray> toldOf(const FakeChannel& channel)
    {
        QList<QByteArray> out;
        for (const QByteArray& line : channel.announced)
            if (line.startsWith("Server down: ") || line.startsWith("Server back: "))
                out.append(line);
        return out;
    }
    void seconds(int n) { f.time.advance(qint64(n) * 1000); }

    // Connected, logged in and refreshed on this connection.
    bool connectWell()
    {
        if (tab < 0) {
            tab = f.addServer();
            f.server(tab).rename("alpha");
        }
        const quint64 refreshed = f.server(tab).stats().connects();
        return f.connectAndLogin(tab) && f.server(tab).stats().connects() == refreshed + 1 &&
               QTest::qWaitFor([&] { return f.server(tab).stats().refreshedSinceConnect(); }, 5000);
    }

    bool drop()
    {
        f.sim.dropConnections();
        return QTest::qWaitFor([&] { return !f.server(tab).connected(); }, 5000);
    }
};

// A port nothing listens on.
quint16 deadPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

} // namespace

class TestDownAlarm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneAlarmAndOneAllClearPerOutage()
    {
        AlarmFixture a;
        QVERIFY(a.connectWell());
        a.seconds(1);
        const qint64 lastWell = a.now();
        QVERIFY(a.drop());
        a.seconds(119);
        QCOMPARE(a.alarms->size(), 0);
        QVERIFY(!a.alarm->isDown(a.tab));
        a.seconds(1);
        QCOMPARE(a.alarms->size(), 1);
        QCOMPARE(a.alarms->at(0).at(0).toInt(), a.tab);
        QCOMPARE(a.alarms->at(0).at(1).toLongLong(), lastWell);
        QVERIFY(a.alarm->isDown(a.tab));
        QCOMPARE(a.told(), QList<QByteArray>{"Server down: alpha (127.0.0.1:" + QByteArray::number(a.f.sim.port()) +
                                             "), not seen well for 2 min."});
        // An hour more of the same outage says nothing more.
        a.seconds(3600);
        QCOMPARE(a.alarms->size(), 1);
        QCOMPARE(a.clears->size(), 0);

        QVERIFY(a.connectWell());
        a.seconds(1);
        QCOMPARE(a.clears->size(), 1);
        QCOMPARE(a.clears->at(0).at(0).toInt(), a.tab);
        QCOMPARE(a.clears->at(0).at(1).toLongLong(), a.now() - lastWell);
        QVERIFY(!a.alarm->isDown(a.tab));
        QCOMPARE(a.told().size(), 2);
        QCOMPARE(a.told().last(),
                 "Server back: alpha (127.0.0.1:" + QByteArray::number(a.f.sim.port()) + ") after 62 min.");
        a.seconds(600);
        QCOMPARE(a.alarms->size(), 1);
        QCOMPARE(a.clears->size(), 1);
    }

    void aFlappingServerRaisesNothing()
    {
        AlarmFixture a;
        QVERIFY(a.connectWell());
        // Down for most of each window, back for a moment: ten minutes of it.
        for (int i = 0; i < 8; ++i) {
            a.seconds(1);
            QVERIFY(a.drop());
            a.seconds(75);
            QVERIFY(a.connectWell());
        }
        a.seconds(1);
        QCOMPARE(a.alarms->size(), 0);
        QCOMPARE(a.clears->size(), 0);
        QCOMPARE(a.told(), QList<QByteArray>());
        QCOMPARE(a.f.server(a.tab).stats().reconnects(), quint64(8));
    }

    // A server that keeps its connection but sends nothing while the refreshes are asked for is down
    // too: the virtual time runs on without the event loop, so no answer to a refresh arrives.
    void aSilentServerIsDownWhileRefreshesAreAskedFor()
    {
        AlarmFixture a;
        a.f.engine->config().Refresh = true;
        a.f.engine->config().RefreshTimeMs = 5000;
        QVERIFY(a.connectWell());
        const qint64 refreshed = a.f.server(a.tab).stats().lastRefresh().toSecsSinceEpoch();
        a.seconds(119);
        QCOMPARE(a.alarms->size(), 0);
        a.seconds(1);
        QCOMPARE(a.alarms->size(), 1);
        QCOMPARE(a.alarms->at(0).at(1).toLongLong(), refreshed);
        QVERIFY(a.f.server(a.tab).connected());
        // The answers waiting on the socket come in: back.
        QVERIFY(QTest::qWaitFor([&] { return a.f.server(a.tab).stats().lastRefresh().toSecsSinceEpoch() > refreshed; },
                                5000));
        a.seconds(1);
        QCOMPARE(a.clears->size(), 1);
    }

    // Without refreshes asked for, a connected server's silence tells nothing.
    void aQuietServerIsNotDownWithoutRefreshes()
    {
        AlarmFixture a;
        QVERIFY(a.connectWell());
        a.seconds(600);
        QCOMPARE(a.alarms->size(), 0);
    }

    void onlyServersMeantToBeConnectedAreWatched()
    {
        AlarmFixture a;
        // Never connected and not set to connect at start: nothing.
        const int idle = a.f.addServer();
        a.f.server(idle).setPort(deadPort());
        // Set to connect at start, never connected: watched from the first look.
        const int startup = a.f.addServer();
        a.f.server(startup).setPort(deadPort());
        a.f.server(startup).setAutoConnect(true);
        a.seconds(1);
        const qint64 watchedFrom = a.now();
        a.seconds(120);
        QCOMPARE(a.alarms->size(), 1);
        QCOMPARE(a.alarms->at(0).at(0).toInt(), startup);
        QCOMPARE(a.alarms->at(0).at(1).toLongLong(), watchedFrom);

        // Disconnected by the user: not watched, and watched again from its next connect.
        QVERIFY(a.connectWell());
        a.seconds(1);
        a.f.engine->connections().disconnectServer(a.tab);
        QVERIFY(!a.f.server(a.tab).connected());
        a.seconds(600);
        QCOMPARE(a.alarms->size(), 1);
        QVERIFY(a.connectWell());
        a.seconds(1);
        QCOMPARE(a.alarms->size(), 1);
        QCOMPARE(a.clears->size(), 0);
        // Connected again by other means than its own button (Connect All): a drop now is an outage.
        QVERIFY(a.drop());
        a.seconds(120);
        QCOMPARE(a.alarms->size(), 2);
        QCOMPARE(a.alarms->at(1).at(0).toInt(), a.tab);
    }

    void switchedOffItSaysNothingAndCountsFromWhenItIsOn()
    {
        AlarmFixture a;
        a.f.engine->config().DownAlarmSeconds = 0;
        const int startup = a.f.addServer();
        a.f.server(startup).setPort(deadPort());
        a.f.server(startup).setAutoConnect(true);
        a.seconds(600);
        QCOMPARE(a.alarms->size(), 0);
        a.f.engine->config().DownAlarmSeconds = 30;
        a.seconds(30);
        QCOMPARE(a.alarms->size(), 0);
        a.seconds(1);
        QCOMPARE(a.alarms->size(), 1);
        // Off during an alarm: it ends without an all-clear.
        a.f.engine->config().DownAlarmSeconds = 0;
        a.seconds(1);
        QVERIFY(!a.alarm->isDown(startup));
        QCOMPARE(a.clears->size(), 0);
    }

    // The engine's own alarm raises the desktop alert for both ends of an outage.
    void theEnginesAlarmRaisesTheDesktopAlert()
    {
        EngineFixture f;
        f.engine->enableServices();
        FakeChannel channel;
        f.engine->setChannel(&channel);
        f.engine->config().DownAlarmSeconds = 10;
        const int tab = f.addServer();
        f.server(tab).rename("bravo");
        QVERIFY(f.connectAndLogin(tab));
        QVERIFY(QTest::qWaitFor([&] { return f.server(tab).stats().refreshedSinceConnect(); }, 5000));
        f.time.advance(1000);
        f.sim.dropConnections();
        QVERIFY(QTest::qWaitFor([&] { return !f.server(tab).connected(); }, 5000));
        const AdminAlert& alert = f.engine->automation()->adminAlert();
        QSignalSpy raised(&alert, &AdminAlert::alertRaised);
        f.time.advance(10000);
        QCOMPARE(raised.size(), 1);
        QCOMPARE(alert.title(), QByteArray("Admin request from bravo"));
        QVERIFY2(alert.lines().last().startsWith("Down: not seen well since "), alert.lines().last().constData());
        QCOMPARE(AlarmFixture::toldOf(channel).size(), 1);
        QVERIFY(f.connectAndLogin(tab));
        QVERIFY(QTest::qWaitFor([&] { return f.server(tab).stats().refreshedSinceConnect(); }, 5000));
        f.time.advance(1000);
        QCOMPARE(raised.size(), 2);
        QCOMPARE(alert.lines().last(), QByteArray("Back after 11 s down."));
    }
};

QTEST_GUILESS_MAIN(TestDownAlarm)
#include "tst_down_alarm.moc"
