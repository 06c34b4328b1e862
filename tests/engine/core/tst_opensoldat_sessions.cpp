// Sessions with a server of OpenSoldat's dialect (the simulator speaking it): the opening queries the
// server's first line chooses, its line forms, and its words given up for a classic server's on the
// next connect. The login, a wrong password, the packet, the echoes of pseudo-commands and the
// renamed commands, alike on every peer, are tst_dialect_sessions'.
#include "support/engine_fixture.h"
#include "support/test_files.h"

#include "core/server_dialect.h"

#include <QSignalSpy>

using namespace morva;
using morva::test::countContaining;
using morva::test::EngineFixture;
using soldatsim::SimServer;

namespace {

const QByteArray Welcome = "(12:00:00) Welcome, you are in command of the server now.";

soldatsim::SimPlayer player(const QByteArray& name, quint8 team, quint8 number, const QByteArray& hwid,
                            soldatsim::Ipv4 ip = {10, 0, 0, 1})
{
    soldatsim::SimPlayer p;
    p.name = name;
    p.team = team;
    p.number = number;
    p.hwid = hwid;
    p.ip = ip;
    p.score = 4;
    p.deaths = 2;
    p.caps = 3;
    return p;
}

struct OpenSoldatFixture : EngineFixture {
    OpenSoldatFixture() { sim.setDialect(SimServer::Dialect::OpenSoldat); }

    bool login(int i)
    {
        engine->connections().connectStored(i);
        return QTest::qWaitFor([&] { return consoleTexts(i).contains(Welcome); }, 5000) &&
               QTest::qWaitFor([&] { return runsOf("OnRefresh.txt").size() >= 1; }, 5000);
    }

    // Waits until the simulator has received this line.
    bool received(const QByteArray& line)
    {
        return QTest::qWaitFor([&] { return sim.receivedLines().contains(line); }, 5000);
    }

    bool consoleHas(int i, const QByteArray& line)
    {
        return QTest::qWaitFor([&] { return consoleTexts(i).contains(line); }, 5000);
    }
};

} // namespace

class TestOpenSoldatSessions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The queries follow the server's first line: the dialect its banner names, the classic ones
    // where the banner is missing; a banner-less OpenSoldat server still names itself by its welcome.
    void openingQueriesOfTheDialectTheServerNames_data()
    {
        QTest::addColumn<bool>("openSoldat");
        QTest::addColumn<QByteArray>("banner");
        QTest::addColumn<QList<QByteArray>>("queries");
        const QList<QByteArray> cvars{"/sv_friendlyfire", "/sv_bonus_frequency", "/sv_votepercent", "/sv_respawntime",
                                      "/sv_respawntime_maxwave"};
        QTest::newRow("OpenSoldat banner") << true << QByteArray("OpenSoldat Admin Connection Established.") << cvars;
        QTest::newRow("older 2.x banner") << true << QByteArray("Soldat Admin Connection Established.") << cvars;
        QTest::newRow("no banner, OpenSoldat welcome") << true << QByteArray() << cvars;
        QTest::newRow("no banner, classic")
            << false << QByteArray()
            << QList<QByteArray>{"/friendlyfire", "/bonus", "/vote%", "/respawntime", "/maxrespawntime"};
    }
    void openingQueriesOfTheDialectTheServerNames()
    {
        QFETCH(bool, openSoldat);
        QFETCH(QByteArray, banner);
        QFETCH(QList<QByteArray>, queries);
        OpenSoldatFixture f;
        f.sim.setDialect(openSoldat ? SimServer::Dialect::OpenSoldat : SimServer::Dialect::Classic);
        f.sim.setBanner(banner);
        const int s = f.addServer();
        f.engine->connections().connectStored(s);
        QVERIFY(f.received(queries.last()));
        QTRY_VERIFY_WITH_TIMEOUT(f.server(s).status().RespawnText.contains(" - "), 5000);
        QCOMPARE(f.sim.receivedLines(), (QList<QByteArray>{"secret", "REFRESHX"} + queries));
        QCOMPARE(f.server(s).connection().dialect().kind(),
                 openSoldat ? ServerDialect::Kind::OpenSoldat : ServerDialect::Kind::Classic);
        QCOMPARE(f.runsOf("OnConnect.txt").size(), 1);

        // A rejected password that is the server's first line leaves nothing to ask.
        if (!banner.isEmpty())
            return;
        f.engine->connections().disconnectOther(s);
        f.server(s).setPassword("guess");
        QSignalSpy sent(&f.server(s).connection(), &ServerConnection::lineSent);
        f.engine->connections().connectStored(s);
        QTRY_VERIFY_WITH_TIMEOUT(countContaining(f.consoleTexts(s), "Invalid") == 1 && !f.server(s).connected(), 5000);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).at(0).toByteArray(), QByteArray("REFRESHX"));
    }

    void lineFormsRaiseTheEvents()
    {
        OpenSoldatFixture f;
        f.sim.addPlayer(player("Major", 1, 3, "0A1B2C3D4E5"));
        QFile ban(f.home.path() + "/bannames.txt");
        QVERIFY(ban.open(QIODevice::WriteOnly));
        ban.write("Cheat*\r\n");
        ban.close();
        const int s = f.addServer();
        QVERIFY(f.login(s));

        f.sim.joinRequest("83.12.200.7", 23073, "ABCDEF12345", "server full");
        f.sim.joinRequest("83.12.200.8", 24000, "BCDEF123456");
        f.sim.join("Newbie", "83.12.200.7", 23073, "ABCDEF12345");
        f.sim.join("Cheater", "6.6.6.6", 666, "66666666666");
        f.sim.teamChat("Major", "defend $base");
        f.sim.sendLine("Major has left spectators");
        QVERIFY(f.received("/kick Cheat*"));
        QTRY_COMPARE_WITH_TIMEOUT(f.runsOf("OnPlayerLeave.txt").size(), 1, 5000);

        const auto requests = f.runsOf("OnJoinRequest.txt");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].value("$PLAYER_IP"), QByteArray("83.12.200.7"));
        QCOMPARE(requests[0].value("$PLAYER_PORT"), QByteArray("23073"));
        QCOMPARE(requests[0].value("$PLAYER_HWID"), QByteArray("ABCDEF12345"));
        QCOMPARE(requests[0].value("$REASON"), QByteArray("server full"));
        QCOMPARE(requests[1].value("$PLAYER_PORT"), QByteArray("24000"));
        QVERIFY(!requests[1].names.contains("$REASON"));

        const auto joins = f.runsOf("OnPlayerJoin.txt");
        QCOMPARE(joins.size(), 2);
        QCOMPARE(joins[0].value("$PLAYER_NAME"), QByteArray("Newbie"));
        QCOMPARE(joins[0].value("$PLAYER_IP"), QByteArray("83.12.200.7"));
        QCOMPARE(joins[0].value("$PLAYER_HWID"), QByteArray("ABCDEF12345"));

        const auto speaks = f.runsOf("OnPlayerSpeak.txt");
        QCOMPARE(speaks.size(), 1);
        QCOMPARE(speaks[0].value("$PLAYER_NAME"), QByteArray("Major"));
        QCOMPARE(speaks[0].value("$MESSAGE"), QByteArray("defend &base"));
        QCOMPARE(speaks[0].value("$TEAMCHAT"), QByteArray("true"));
        QCOMPARE(speaks[0].value("$PLAYER_HWID"), QByteArray("0A1B2C3D4E5"));
        QCOMPARE(f.runsOf("OnPlayerLeave.txt")[0].value("$PLAYER_NAME"), QByteArray("Major"));
        // Shown as the server wrote it, in the team chat's colour.
        bool shown = false;
        for (const auto& l : f.server(s).console().lines())
            if (l.text == "(12:00:00) (TEAM) [Major] defend $base")
                shown = l.rgb == colour::SkyBlue;
        QVERIFY(shown);
    }

    // The words follow the server of each connect: OpenSoldat's, then a classic server's again.
    void wordsFollowTheServerOfEachConnect()
    {
        OpenSoldatFixture f;
        const int s = f.addServer();
        QVERIFY(f.login(s));
        QVERIFY(f.engine->sendToServer(s, "/respawntime 4"));
        QVERIFY(f.received("/sv_respawntime 240"));

        // A classic server on the next connect gets the classic words again.
        f.engine->connections().disconnectOther(s);
        f.sim.setDialect(SimServer::Dialect::Classic);
        QVERIFY(f.connectAndLogin(s));
        QCOMPARE(f.server(s).connection().dialect().kind(), ServerDialect::Kind::Classic);
        QVERIFY(f.engine->sendToServer(s, "/respawntime 4"));
        QVERIFY(f.received("/respawntime 4"));
    }
};

QTEST_GUILESS_MAIN(TestOpenSoldatSessions)
#include "tst_opensoldat_sessions.moc"
