// The same session against every peer: the simulator in the classic dialect, the simulator in
// OpenSoldat's, and the real OpenSoldat server (started once for the program). Each table row is one
// peer; what differs between peers is in the row. The real server's rows run in order: it stays
// empty until the packet rows add bots, which the echo rows kick.
#include "support/dialect_fixture.h"
#include "support/test_files.h"

#include "core/refresh_view.h"
#include "core/server_dialect.h"

#include <QSignalSpy>

using namespace morva;
using morva::test::countContaining;
using morva::test::DialectFixture;
using morva::test::Peer;

namespace {

const QByteArray Banner = "OpenSoldat Admin Connection Established.";

// Puts players on the peer; true once they are there.
using Roster = bool (*)(DialectFixture&, int server);
// Changes what the next packet says.
using Change = void (*)(DialectFixture&);

soldatsim::SimPlayer player(const QByteArray& name, quint8 team, quint8 number, quint16 score,
                            soldatsim::Ipv4 ip = {10, 0, 0, 1}, const QByteArray& hwid = {}, quint8 caps = 0)
{
    soldatsim::SimPlayer p;
    p.name = name;
    p.team = team;
    p.number = number;
    p.score = score;
    p.deaths = 2;
    p.ping = 50;
    p.ip = ip;
    p.hwid = hwid;
    p.caps = caps;
    return p;
}

bool classicRoster(DialectFixture& f, int)
{
    // A gap at entries 3 and 4: the team recount stops there, the list does not.
    return f.sim.addPlayer(player("Alpha1", 1, 4, 3), 1) == 1 && f.sim.addPlayer(player("Bravo1", 2, 7, 0), 2) == 2 &&
           f.sim.addPlayer(player("Bot", 2, 9, 1, {0, 0, 0, 0}), 5) == 5;
}

bool openSoldatRoster(DialectFixture& f, int)
{
    f.sim.state().gamePassword = "letmein";
    f.sim.state().maxSpectators = 4;
    return f.sim.addPlayer(player("Major", 1, 3, 4, {10, 0, 0, 1}, "0A1B2C3D4E5", 3)) == 1 &&
           f.sim.addPlayer(player("Kruger", 2, 7, 4, {0, 0, 0, 0})) == 2 &&
           f.sim.addPlayer(player("Watcher", 5, 9, 4, {10, 0, 0, 1}, "FFFFFFFFFFF")) == 3;
}

// Bots join the real server unless an earlier row left them there.
bool realRoster(DialectFixture& f, int s)
{
    if (!f.refreshed(s))
        return false;
    QList<QByteArray> listed;
    for (const RefreshView::Row& r : f.engine->refreshView().rows())
        listed.append(r.cells[RefreshView::ColName]);
    return (listed.contains("Kruger") || f.command(s, "/addbot1 Kruger", "Kruger has joined alpha team.")) &&
           (listed.contains("Dutch") || f.command(s, "/addbot2 Dutch", "Dutch has joined bravo team."));
}

void openSoldatChange(DialectFixture& f)
{
    f.sim.state().gamePassword.clear();
    f.sim.state().at(f.sim.state().entryOfName("Major"))->caps = 5;
}

bool printable(const QByteArray& line)
{
    for (char c : line)
        if (quint8(c) < 0x20 || quint8(c) > 0x7E)
            return false;
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Roster)
Q_DECLARE_METATYPE(Change)

class TestDialectSessions : public QObject {
    Q_OBJECT
private:
    morva::test::OpenSoldatServer m_real;
    QString m_realMissing;

    // A fixture for the row's peer; null (the row skipped) when the real server is not there.
    std::unique_ptr<DialectFixture> fixture(Peer peer)
    {
        if (peer == Peer::OpenSoldatReal && !m_real.running())
            return nullptr;
        return std::make_unique<DialectFixture>(peer, m_real);
    }

    static void addPeerColumn() { QTest::addColumn<Peer>("peer"); }

private Q_SLOTS:
    void initTestCase()
    {
        const quint16 port = morva::test::OpenSoldatServer::freePort();
        QVERIFY(port != 0);
        if (!m_real.start(port, morva::test::PeerPassword))
            m_realMissing = m_real.skipReason();
    }

    // The login: what goes out and in which order, what the answers fill in, what the console, the
    // log, the channel and the scripts see, and that the first packet is taken whole.
    void login_data()
    {
        addPeerColumn();
        QTest::addColumn<QList<QByteArray>>("queries");
        QTest::addColumn<QList<int>>("simulated");   // respawn, max respawn, vote %, bonus frequency
        QTest::addColumn<QList<QByteArray>>("info"); // friendly fire, bonus, respawn
        QTest::addColumn<int>("votePercent");
        QTest::addColumn<QByteArray>("firstData");
        QTest::addColumn<QList<QByteArray>>("console"); // lines shown besides the welcome
        // Max players as the first "OnRefresh" reads it, players, spectators, password. A classic packet's
        // limit is taken after that event: the first one does not have it yet.
        QTest::addColumn<QList<QByteArray>>("limits");
        const QList<QByteArray> cvars{"/sv_friendlyfire", "/sv_bonus_frequency", "/sv_votepercent", "/sv_respawntime",
                                      "/sv_respawntime_maxwave"};
        const QList<QByteArray> shownCvar{Banner, "/sv_friendlyfire (127.0.0.1)",
                                          "sv_friendlyfire is \"0\" (Enables friendly fire)"};
        QTest::newRow("classic-sim") << Peer::ClassicSim
                                     << QList<QByteArray>{"/friendlyfire", "/bonus", "/vote%", "/respawntime",
                                                          "/maxrespawntime"}
                                     << QList<int>{5, 10, 60, 0} << QList<QByteArray>{"off", "off", "5  - 10 "} << 60
                                     << QByteArray("Succesfully logged in.") << QList<QByteArray>{}
                                     << QList<QByteArray>{"", "0/", "0", ""};
        QTest::newRow("opensoldat-sim") << Peer::OpenSoldatSim << cvars << QList<int>{3, 4, 70, 2}
                                        << QList<QByteArray>{"off", "few", "3  - 4 "} << 70 << Banner << shownCvar
                                        << QList<QByteArray>{"16", "0/16", "0/10", "no"};
        // The real server's defaults: respawn 180 ticks, waves up to 240, 60 %, no bonuses, 24 players.
        QTest::newRow("opensoldat-real") << Peer::OpenSoldatReal << cvars << QList<int>{}
                                         << QList<QByteArray>{"off", "off", "3  - 4 "} << 60 << Banner << shownCvar
                                         << QList<QByteArray>{"24", "0/24", "0/10", "no"};
    }
    void login()
    {
        QFETCH(Peer, peer);
        QFETCH(QList<QByteArray>, queries);
        QFETCH(QList<int>, simulated);
        QFETCH(QList<QByteArray>, info);
        QFETCH(int, votePercent);
        QFETCH(QByteArray, firstData);
        QFETCH(QList<QByteArray>, console);
        QFETCH(QList<QByteArray>, limits);
        const auto fp = fixture(peer);
        if (!fp)
            QSKIP(qPrintable(m_realMissing));
        DialectFixture& f = *fp;
        test::FakeChannel channel;
        f.engine->setChannel(&channel);
        if (!simulated.isEmpty()) {
            f.sim.state().respawnSeconds = simulated[0];
            f.sim.state().maxRespawnSeconds = simulated[1];
            f.sim.state().votePercent = simulated[2];
            f.sim.state().bonusFrequency = simulated[3];
        }
        // What a script reads as $MAXPLAYERS at each "OnRefresh".
        QList<QByteArray> maxPlayersAtRefresh;
        f.runner.onRun = [&](const QList<QByteArray>& n, const QList<QByteArray>& v, const QByteArray& file, int s) {
            if (file == "OnRefresh.txt")
                maxPlayersAtRefresh.append(f.server(s).status().MaxPlayersText);
            f.runs.append(test::EngineFixture::Run{n, v, file, s});
        };
        const int s = f.addServer();
        QSignalSpy sent(&f.server(s).connection(), &ServerConnection::lineSent);
        QVERIFY(f.login(s));
        QCOMPARE(f.server(s).connection().dialect().kind(),
                 f.isClassic() ? ServerDialect::Kind::Classic : ServerDialect::Kind::OpenSoldat);
        QCOMPARE(f.runsOf("OnConnect.txt").size(), 1);
        QCOMPARE(f.runsOf("OnRefresh.txt").size(), 1);
        const QByteArray port = QByteArray::number(f.port);
        QCOMPARE(channel.announced, QList<QByteArray>{"Connected to 127.0.0.1:" + port});

        // The password and the refresh go out at once; the reply names the dialect, and only its
        // queries follow (none that an OpenSoldat server would echo to every admin as unknown).
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 2 + queries.size(), 10000);
        QList<QByteArray> lines;
        for (const QList<QVariant>& args : std::as_const(sent))
            lines.append(args.at(0).toByteArray());
        QCOMPARE(lines, (QList<QByteArray>{test::PeerPassword, "REFRESHX"} + queries));
        if (!f.isReal())
            QTRY_COMPARE_WITH_TIMEOUT(f.sim.receivedLines(), lines, 5000);
        QCOMPARE(f.server(s).status().FriendlyFireText, info[0]);
        QCOMPARE(f.server(s).status().BonusText, info[1]);
        QCOMPARE(f.server(s).status().VotingPercent, quint8(votePercent));
        QCOMPARE(f.server(s).status().RespawnText, info[2]);
        QCOMPARE(f.runsOf("OnData.txt").value(0).value("$DATA"), firstData);

        // The first packet's limit is there for the first "OnRefresh" already.
        QCOMPARE(maxPlayersAtRefresh.value(0), limits[0]);
        const RefreshView::Info& shownInfo = f.engine->refreshView().info();
        QCOMPARE(shownInfo.players, limits[1]);
        QCOMPARE(shownInfo.spectators, limits[2]);
        QCOMPARE(shownInfo.password, limits[3]);

        // The console shows the server's own lines, and no packet byte ever shows as a line.
        const QList<QByteArray> texts = f.consoleTexts(s);
        QCOMPARE(texts.value(0), "(12:00:00) Connecting to 127.0.0.1:" + port + "...");
        for (const QByteArray& line : console + QList<QByteArray>{f.welcome()})
            QVERIFY2(f.shown(s).contains(line), line.constData());
        for (const QByteArray& line : texts) {
            QVERIFY2(printable(line), line.toPercentEncoding().constData());
            QVERIFY2(!line.contains("/friendlyfire (") && !line.contains("/maxrespawntime ("), line.constData());
            QVERIFY2(!line.contains("REFRESHX"), line.constData());
        }
        const QList<QByteArray> log = f.logLines("Server1");
        QVERIFY(log.value(0).startsWith("Session Start: "));
        QCOMPARE(log.value(1), "(12:00:00) Connecting to 127.0.0.1:" + port + "...");
        QVERIFY(log.contains("(12:00:00) " + f.welcome()));
    }

    // A wrong password: the peer's refusal shown once, the session closed, no retry. The tab that
    // is refused names the host differently, as tabs of one address share one login; the admin
    // logged in beside it stays.
    void wrongPassword_data()
    {
        addPeerColumn();
        QTest::addColumn<QByteArray>("refusal");
        QTest::newRow("classic-sim") << Peer::ClassicSim << QByteArray("Invalid server password. Cannot login.");
        QTest::newRow("opensoldat-sim") << Peer::OpenSoldatSim << QByteArray("Invalid password.");
        QTest::newRow("opensoldat-real") << Peer::OpenSoldatReal << QByteArray("Invalid password.");
    }
    void wrongPassword()
    {
        QFETCH(Peer, peer);
        QFETCH(QByteArray, refusal);
        const auto fp = fixture(peer);
        if (!fp)
            QSKIP(qPrintable(m_realMissing));
        DialectFixture& f = *fp;
        const int admin = f.addServer();
        QVERIFY(f.login(admin));
        const int wrong = f.addServer("guess", "localhost", true);
        f.engine->connections().connectStored(wrong);
        // The real server answers a wrong password late when the machine is busy (the suite runs beside it).
        QTRY_COMPARE_WITH_TIMEOUT(f.shown(wrong).count(refusal), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.server(wrong).connected(), 10000);
        QList<test::EngineFixture::Run> closed;
        for (const auto& run : f.runsOf("OnDisconnect.txt"))
            if (run.server == wrong)
                closed.append(run);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.first().value("$SERVER_PORT"), QByteArray::number(f.port));
        for (const auto& run : f.runsOf("OnConnect.txt"))
            QCOMPARE(run.server, admin);

        f.time.advance(30000); // a retry would be under way now: connecting starts at once
        QVERIFY(!f.server(wrong).connected() && !f.server(wrong).connection().isConnecting());
        QCOMPARE(f.shown(wrong).count(refusal), 1);
        QCOMPARE(countContaining(f.consoleTexts(wrong), "Connecting to"), 1);
        QVERIFY(f.server(admin).connected());
    }

    // A packet fills the server and the player list: every listed entry, teams, bots, spectators,
    // limits and, in OpenSoldat's packet, caps, HWIDs and whether a game password is set. A later
    // packet updates in place, and a minute of the refresh timer leaves no packet byte in the console.
    void refreshPacket_data()
    {
        addPeerColumn();
        QTest::addColumn<Roster>("roster");
        QTest::addColumn<QList<QList<QByteArray>>>("rows"); // name, number, team, score, IP, caps, HWID
        QTest::addColumn<QList<QByteArray>>("entries");     // the name at each entry from 1 ("": none)
        // Alpha and Bravo as the server's recount has them, all players, Alpha and Bravo as listed.
        QTest::addColumn<QList<int>>("teams");
        QTest::addColumn<QList<QByteArray>>("info"); // map, mode, bots, spectators, password, players
        QTest::addColumn<QByteArray>("maxPlayers");
        QTest::addColumn<Change>("change");             // then a later packet (or none)
        QTest::addColumn<QList<QByteArray>>("changed"); // name, caps, password, players
        using Rows = QList<QList<QByteArray>>;
        QTest::newRow("classic-sim") << Peer::ClassicSim << Roster(classicRoster)
                                     << Rows{{"Alpha1", "4", "Alpha", "3", "10.0.0.1", "", ""},
                                             {"Bravo1", "7", "Bravo", "0", "10.0.0.1", "", ""},
                                             {"Bot", "9", "Bravo", "1", "Bot", "", ""}}
                                     << QList<QByteArray>{"Alpha1", "Bravo1", "", "", "Bot"}
                                     << QList<int>{1, 1, 3, 1, 2}
                                     << QList<QByteArray>{"ctf_Ash", "Capture the Flag", "1", "0", "", "3/16"}
                                     << QByteArray("16") << Change(nullptr) << QList<QByteArray>{};
        QTest::newRow("opensoldat-sim") << Peer::OpenSoldatSim << Roster(openSoldatRoster)
                                        << Rows{{"Major", "3", "Alpha", "4", "10.0.0.1", "3", "0A1B2C3D4E5"},
                                                {"Kruger", "7", "Bravo", "4", "Bot", "0", ""},
                                                {"Watcher", "9", "Spectator", "none", "10.0.0.1", "0", "FFFFFFFFFFF"}}
                                        << QList<QByteArray>{"Major", "Kruger", "Watcher"} << QList<int>{1, 1, 3, 1, 1}
                                        << QList<QByteArray>{"ctf_Ash", "Capture the Flag", "1", "1/4", "yes", "3/16"}
                                        << QByteArray("16") << Change(openSoldatChange)
                                        << QList<QByteArray>{"Major", "5", "no", "3/16"};
        QTest::newRow("opensoldat-real") << Peer::OpenSoldatReal << Roster(realRoster)
                                         << Rows{{"Kruger", "1", "Alpha", "0", "Bot", "0", ""},
                                                 {"Dutch", "2", "Bravo", "0", "Bot", "0", ""}}
                                         << QList<QByteArray>{"Kruger", "Dutch"} << QList<int>{1, 1, 2, 1, 1}
                                         << QList<QByteArray>{"ctf_Ash", "Capture the Flag", "2", "0/10", "no", "2/24"}
                                         << QByteArray("24") << Change(nullptr) << QList<QByteArray>{};
    }
    void refreshPacket()
    {
        QFETCH(Peer, peer);
        QFETCH(Roster, roster);
        QFETCH(QList<QList<QByteArray>>, rows);
        QFETCH(QList<QByteArray>, entries);
        QFETCH(QList<int>, teams);
        QFETCH(QList<QByteArray>, info);
        QFETCH(QByteArray, maxPlayers);
        QFETCH(Change, change);
        QFETCH(QList<QByteArray>, changed);
        const auto fp = fixture(peer);
        if (!fp)
            QSKIP(qPrintable(m_realMissing));
        DialectFixture& f = *fp;
        f.engine->config().Refresh = true;
        const int s = f.addServer();
        QVERIFY(f.login(s));
        QCOMPARE(f.runsOf("OnRefresh.txt").size(), 1);
        QVERIFY(roster(f, s));
        const qsizetype refreshes = f.runsOf("OnRefresh.txt").size();
        QVERIFY(f.refreshed(s));
        QCOMPARE(f.runsOf("OnRefresh.txt").size(), refreshes + 1); // one for each packet

        const RefreshView& view = f.engine->refreshView();
        QCOMPARE(view.extendedColumns(), !f.isClassic());
        QCOMPARE(view.rows().size(), rows.size());
        QMap<QByteArray, RefreshView::Row> byName;
        for (const RefreshView::Row& r : view.rows())
            byName.insert(r.cells[RefreshView::ColName], r);
        for (const QList<QByteArray>& want : rows) {
            QVERIFY2(byName.contains(want[0]), want[0].constData());
            const RefreshView::Row& r = byName[want[0]];
            QCOMPARE(r.cells[RefreshView::ColNum], want[1]);
            QCOMPARE(r.cells[RefreshView::ColTeam], want[2]);
            QCOMPARE(r.cells[RefreshView::ColScore], want[3]);
            QCOMPARE(r.cells[RefreshView::ColIP], want[4]);
            QCOMPARE(r.cell(RefreshView::ColCaps), want[5]);
            QCOMPARE(r.cell(RefreshView::ColHwid), want[6]);
        }
        for (int e = 1; e <= int(entries.size()); ++e)
            QCOMPARE(f.server(s).image().PlayerName[e], entries[e - 1]);
        QCOMPARE(f.server(s).status().TeamPlayers[1], quint8(teams[0]));
        QCOMPARE(f.server(s).status().TeamPlayers[2], quint8(teams[1]));
        QCOMPARE(f.server(s).playerCount(), teams[2]);
        QCOMPARE(view.teams()[1].players, QByteArray::number(teams[3]));
        QCOMPARE(view.teams()[2].players, QByteArray::number(teams[4]));
        QCOMPARE(f.server(s).image().CurrentMap, info[0]);
        QCOMPARE(f.server(s).status().MaxPlayersText, maxPlayers);
        QCOMPARE(view.info().map, info[0]);
        QCOMPARE(view.info().mode, info[1]);
        QCOMPARE(view.info().bots, info[2]);
        QCOMPARE(view.info().spectators, info[3]);
        QCOMPARE(view.info().password, info[4]);
        QCOMPARE(view.info().players, info[5]);
        QCOMPARE(view.info().timeLimit, QByteArray("10:00"));

        if (change) {
            change(f);
            QVERIFY(f.refreshed(s));
            bool found = false;
            for (const RefreshView::Row& r : view.rows())
                if (r.cells[RefreshView::ColName] == changed[0]) {
                    found = true;
                    QCOMPARE(r.cell(RefreshView::ColCaps), changed[1]);
                }
            QVERIFY(found);
            QCOMPARE(view.info().password, changed[2]);
            QCOMPARE(view.info().players, changed[3]);
        }

        // A minute of the refresh timer in virtual time: every packet is taken whole.
        for (int tick = 0; tick < 12; ++tick) {
            const qsizetype before = f.runsOf("OnRefresh.txt").size();
            f.time.advance(5000);
            QTRY_VERIFY_WITH_TIMEOUT(f.runsOf("OnRefresh.txt").size() > before, 10000);
        }
        for (const QByteArray& line : f.consoleTexts(s))
            QVERIFY2(printable(line) && !line.contains("REFRESHX"), line.toPercentEncoding().constData());
        QVERIFY(f.server(s).connected());
    }

    // Echoes of what MORVA acts on: "/kickall" kicks every player and sets the game password,
    // "/balance", "/swapteams" and "/load" are carried out, whichever dialect echoes them.
    void pseudoCommandEchoes_data()
    {
        addPeerColumn();
        QTest::addColumn<Roster>("roster");
        QTest::addColumn<QByteArray>("echo");           // the peer's echo of "/kickall PASS"
        QTest::addColumn<QList<QByteArray>>("sent");    // what MORVA sends for it
        QTest::addColumn<QList<QByteArray>>("shown");   // what the peer says to them
        QTest::addColumn<QByteArray>("passwordAnswer"); // to "/password" ("": no answer)
        QTest::addColumn<QByteArray>("passwordSet");    // whether the next packet has a password
        QTest::newRow("classic-sim") << Peer::ClassicSim << Roster(classicRoster) << QByteArray("/kickall PASS")
                                     << QList<QByteArray>{"/kick 9", "/kick 7", "/kick 4", "/password  PASS"}
                                     << QList<QByteArray>{"Bot has left the game.", "Bravo1 has left the game.",
                                                          "Alpha1 has left the game."}
                                     << QByteArray() << QByteArray();
        const QByteArray answer = "sv_password is \"PASS\" (Sets game password)";
        QTest::newRow("opensoldat-sim") << Peer::OpenSoldatSim << Roster(openSoldatRoster)
                                        << QByteArray("/kickall PASS (127.0.0.1)")
                                        << QList<QByteArray>{"/kick 9", "/kick 7", "/kick 3", "/sv_password  PASS"}
                                        << QList<QByteArray>{"Watcher has been kicked.", "Kruger has been kicked.",
                                                             "Major has been kicked."}
                                        << answer << QByteArray("yes");
        QTest::newRow("opensoldat-real") << Peer::OpenSoldatReal << Roster(realRoster)
                                         << QByteArray("/kickall PASS (127.0.0.1)")
                                         << QList<QByteArray>{"/kick 2", "/kick 1", "/sv_password  PASS"}
                                         << QList<QByteArray>{"Dutch has been kicked.", "Kruger has been kicked.",
                                                              "sv_password is now set to: \"PASS\""}
                                         << answer << QByteArray("yes");
    }
    void pseudoCommandEchoes()
    {
        QFETCH(Peer, peer);
        QFETCH(Roster, roster);
        QFETCH(QByteArray, echo);
        QFETCH(QList<QByteArray>, sent);
        QFETCH(QList<QByteArray>, shown);
        QFETCH(QByteArray, passwordAnswer);
        QFETCH(QByteArray, passwordSet);
        const auto fp = fixture(peer);
        if (!fp)
            QSKIP(qPrintable(m_realMissing));
        DialectFixture& f = *fp;
        const int s = f.addServer();
        QVERIFY(f.login(s));
        QVERIFY(roster(f, s));
        QVERIFY(f.refreshed(s)); // "/kickall" kicks the players the list shows

        QSignalSpy out(&f.server(s).connection(), &ServerConnection::lineSent);
        QVERIFY(f.command(s, "/kickall PASS", echo));
        QTRY_COMPARE_WITH_TIMEOUT(out.size(), 1 + sent.size(), 10000);
        QList<QByteArray> lines;
        for (const QList<QVariant>& args : std::as_const(out))
            lines.append(args.at(0).toByteArray());
        QCOMPARE(lines, QList<QByteArray>{"/kickall PASS"} + sent);
        for (const QByteArray& line : shown)
            QVERIFY2(QTest::qWaitFor([&] { return f.shown(s).contains(line); }, 10000), line.constData());
        if (!f.isReal()) {
            QTRY_VERIFY_WITH_TIMEOUT(f.sim.receivedLines().contains(sent.last()), 5000);
            for (const QByteArray& line : sent)
                QVERIFY2(f.sim.receivedLines().contains(line), line.constData());
        }
        if (!passwordAnswer.isEmpty())
            QVERIFY(f.command(s, "/password", passwordAnswer));
        QVERIFY(f.refreshed(s));
        QCOMPARE(f.engine->refreshView().rows().size(), 0);
        QCOMPARE(f.engine->refreshView().info().password, passwordSet);

        QSignalSpy balance(&f.engine->pipeline(), &LinePipeline::balanceRequested);
        QSignalSpy swap(&f.engine->pipeline(), &LinePipeline::swapTriggered);
        QVERIFY(f.engine->sendToServer(s, "/balance"));
        QTRY_COMPARE_WITH_TIMEOUT(balance.size(), 1, 10000);
        QVERIFY(f.engine->sendToServer(s, "/swapteams"));
        QTRY_COMPARE_WITH_TIMEOUT(swap.size(), 1, 10000);
        QVERIFY(f.engine->sendToServer(s, "/load greet"));
        QTRY_COMPARE_WITH_TIMEOUT(f.runsOf("script\\greet.txt").size(), 1, 10000);
        QCOMPARE(balance.size(), 1);
    }

    // Commands as each peer takes them: OpenSoldat's renamed words and units go out in their place,
    // a command it lacks is not sent (the console says so once, and the next line goes out alone),
    // the classic words reach a classic server as typed.
    void commandsInThePeersWords_data()
    {
        addPeerColumn();
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("sent");       // "": nothing is sent
        QTest::addColumn<QByteArray>("shown");      // the answer, or why nothing was sent
        QTest::addColumn<QByteArray>("maxPlayers"); // the limit the answer sets ("": none)
        const QByteArray noTempban = "OpenSoldat has no /tempban command; nothing was sent.";
        auto row = [](const char* tag, Peer peer, const QByteArray& typed, const QByteArray& sent,
                      const QByteArray& shown, const QByteArray& maxPlayers = {}) {
            QTest::newRow(tag) << peer << typed << sent << shown << maxPlayers;
        };
        row("classic-sim respawn time", Peer::ClassicSim, "/respawntime 4", "/respawntime 4", "/respawntime 4");
        row("opensoldat-sim respawn time", Peer::OpenSoldatSim, "/respawntime 4", "/sv_respawntime 240",
            "sv_respawntime is now set to: \"240\"");
        row("opensoldat-real respawn time", Peer::OpenSoldatReal, "/respawntime 4", "/sv_respawntime 240",
            "sv_respawntime is now set to: \"240\"");
        row("classic-sim max players", Peer::ClassicSim, "/maxplayers 20", "/maxplayers 20",
            "Max players changed to 20", "20");
        row("opensoldat-sim max players", Peer::OpenSoldatSim, "/maxplayers 20", "/sv_maxplayers 20",
            "sv_maxplayers is now set to: \"20\"", "20");
        row("classic-sim timed ban", Peer::ClassicSim, "/tempban 5 1.2.3.4", "/tempban 5 1.2.3.4",
            "/tempban 5 1.2.3.4");
        row("opensoldat-sim timed ban", Peer::OpenSoldatSim, "/tempban 5 1.2.3.4", "", noTempban);
        row("opensoldat-real timed ban", Peer::OpenSoldatReal, "/tempban 5 1.2.3.4", "", noTempban);
        row("classic-sim unban", Peer::ClassicSim, "/unbanip 1.2.3.4", "/unbanip 1.2.3.4", "/unbanip 1.2.3.4");
        row("opensoldat-sim unban", Peer::OpenSoldatSim, "/unbanip 1.2.3.4", "/unban 1.2.3.4",
            "/unban 1.2.3.4 (127.0.0.1)");
        row("opensoldat-real unban", Peer::OpenSoldatReal, "/unbanip 1.2.3.4", "/unban 1.2.3.4",
            "/unban 1.2.3.4 (127.0.0.1)");
    }
    void commandsInThePeersWords()
    {
        QFETCH(Peer, peer);
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, maxPlayers);
        const auto fp = fixture(peer);
        if (!fp)
            QSKIP(qPrintable(m_realMissing));
        DialectFixture& f = *fp;
        const int s = f.addServer();
        QVERIFY(f.login(s));
        QSignalSpy out(&f.server(s).connection(), &ServerConnection::lineSent);
        QCOMPARE(f.engine->sendToServer(s, typed), !sent.isEmpty());
        QVERIFY2(QTest::qWaitFor([&] { return f.shown(s).contains(shown); }, 10000), shown.constData());
        if (sent.isEmpty()) {
            QCOMPARE(f.shown(s).count(shown), 1);
            QCOMPARE(countContaining(f.consoleTexts(s), typed), 0); // neither sent nor echoed
            QVERIFY(f.command(s, "/say done", f.isClassic() ? "/say done" : "/say done (127.0.0.1)"));
            sent = "/say done";
        }
        QCOMPARE(out.size(), 1);
        QCOMPARE(out.at(0).at(0).toByteArray(), sent);
        if (!f.isReal())
            QTRY_COMPARE_WITH_TIMEOUT(f.sim.receivedLines().last(), sent, 5000);
        if (!maxPlayers.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(f.server(s).status().MaxPlayersText, maxPlayers, 5000);
    }

    void cleanupTestCase() { m_real.stop(); }
};

QTEST_GUILESS_MAIN(TestDialectSessions)
#include "tst_dialect_sessions.moc"
