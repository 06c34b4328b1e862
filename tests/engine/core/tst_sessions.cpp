/*
 * Runs an engine fixture against a simulated game server to check how sessions behave. The tests
 * cover lost connections and the ten-second auto-retry, user and Disconnect All disconnects,
 * failure reasons, channel announcements, tab captions, event script variables, line colours and
 * hiding, group command expansion, floods and stalled refreshes. Each test builds its own
 * EngineFixture, adds server slots and logs in through it, then reads console texts, session log
 * lines and recorded script runs. Time moves only through the fixture's fake clock, so stamps read
 * 12:00:00 until advance() is called, and timers fire inside advance().
 */
#include "support/engine_fixture.h"

#include "core/refresh_view.h"

#include <QSignalSpy>
#include <QTcpServer>

using namespace morva;
using morva::test::EngineFixture;

namespace {

soldatsim::SimPlayer player(const QByteArray& name, quint8 team, quint16 score, quint16 deaths, quint8 number,
                            soldatsim::Ipv4 ip = {10, 0, 0, 1})
{
    soldatsim::SimPlayer p;
    p.name = name;
    p.team = team;
    p.score = score;
    p.deaths = deaths;
    p.number = number;
    p.ping = 50;
    p.ip = ip;
    return p;
}

// Binds a listener to a free loopback port and returns that port after the listener is destroyed
// on return. Tests use the port as one that refuses connections.
quint16 deadPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort(); // closed when s goes away
}

} // namespace

// Each private slot is one Qt Test case, and a slot ending in _data feeds rows to the test of the
// same name.
class TestSessions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Drops the link of an auto-retry server and checks the "lost" line on the console. The log
    // must show the block of lost line, Session Close and an empty line, and exactly one reconnect
    // must come at 10000 ms and not at 9999.
    void lostConnectionRetriesEveryTenSeconds()
    {
        EngineFixture f;
        const int s = f.addServer();
        f.server(s).setAutoRetry(true);
        QVERIFY(f.connectAndLogin(s));
        f.sim.dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!f.server(s).connected(), 5000);
        QVERIFY(f.consoleTexts(s).contains("(12:00:00) Connection to the server lost"));
        QVERIFY(f.server(s).retryTimer().isEnabled());
        const QList<QByteArray> log = f.logLines("Server1");
        const qsizetype lost = log.indexOf("(12:00:00) Connection to the server lost");
        // A result above 0 requires log lines written before the loss, such as the login's.
        QVERIFY(lost > 0);
        QVERIFY(log.value(lost + 1).startsWith("Session Close: "));
        // The empty line after Session Close ends the session block.
        QCOMPARE(log.value(lost + 2), QByteArray());

        // No reconnect before the ten seconds are up; then one attempt that succeeds.
        f.time.advance(9999);
        // The only "Connecting" line so far is the one from the first login, so the count is still
        // 1 after 9999 ms.
        QCOMPARE(
            f.consoleTexts(s).count("(12:00:00) Connecting to 127.0.0.1:" + QByteArray::number(f.sim.port()) + "..."),
            1);
        // This single millisecond reaches the ten-second delay, and the fake retry timer fires
        // inside advance().
        f.time.advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(f.server(s).connected(), 5000);
        // A retry that succeeds stops the retry timer.
        QVERIFY(!f.server(s).retryTimer().isEnabled());
    }

    // Points the slot at a refusing port so every retry fails, and checks that the timer stays
    // armed after failures.
    void failedRetriesKeepTrying()
    {
        EngineFixture f;
        const int s = f.addServer();
        f.server(s).setAutoRetry(true);
        QVERIFY(f.connectAndLogin(s));
        f.server(s).setPort(deadPort()); // the next attempts go nowhere
        f.sim.dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!f.server(s).connected(), 5000);
        // The first step fails at 12:00:10 and the second at 12:00:20. The sum of both counts
        // therefore equals the attempt number after each step.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            f.time.advance(10000);
            QTRY_COMPARE_WITH_TIMEOUT(f.consoleTexts(s).count("(12:00:10) Connection failed.") +
                                          f.consoleTexts(s).count("(12:00:20) Connection failed."),
                                      attempt, 5000);
        }
        QVERIFY(f.server(s).retryTimer().isEnabled());
    }

    // After the failure line the console says why, in the socket's words; the session log keeps its
    // block of failure line, "Session Close: " and an empty line.
    void failedConnectSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("refused") << QByteArray("127.0.0.1") << true << QByteArray("Connection refused");
        // The .invalid top-level domain never resolves, so the name lookup fails before any port
        // is used.
        QTest::newRow("host not found") << QByteArray("morva-test.invalid") << false << QByteArray("Host not found");
    }

    void failedConnectSaysWhy()
    {
        QFETCH(QByteArray, host);
        QFETCH(bool, closedPort);
        QFETCH(QByteArray, reason);
        EngineFixture f;
        const int s = f.addServer();
        // When closedPort is true the port refuses. Otherwise the simulator's live port is used,
        // which the unresolvable host never reaches.
        const QByteArray port = QByteArray::number(closedPort ? deadPort() : f.sim.port());
        QVERIFY(f.engine->connections().connectServer(s, {host, port, "secret"}));
        // The long wait allows for a name lookup that is slow to fail.
        QTRY_VERIFY_WITH_TIMEOUT(!f.server(s).connection().isConnecting(), 30000);
        QVERIFY(!f.server(s).connected());
        const QList<QByteArray> console = f.consoleTexts(s);
        QCOMPARE(console, (QList<QByteArray>{"(12:00:00) Connecting to " + host + ":" + port + "...",
                                             "(12:00:00) Connection failed.", "(12:00:00) Reason: " + reason}));
        const QList<QByteArray> log = f.logLines("Server1");
        // Of the five log lines, the failure sits at index 2 and Session Close at index 3, so no
        // Reason line lies between them.
        QCOMPARE(log.size(), 5);
        QCOMPARE(log.value(2), QByteArray("(12:00:00) Connection failed."));
        QVERIFY(log.value(3).startsWith("Session Close: "));

        // The next attempt starts without the old reason: one that is given up says none.
        QVERIFY(f.engine->connections().connectServer(s, {host, port, "secret"}));
        // Disconnecting while the second attempt is still pending ends it with a failure line and
        // no Reason line. mid(3) skips the first attempt's three console lines.
        f.engine->connections().disconnectServer(s);
        QCOMPARE(f.consoleTexts(s).mid(3), (QList<QByteArray>{"(12:00:00) Connecting to " + host + ":" + port + "...",
                                                              "(12:00:00) Connection failed."}));
    }

    // A user disconnect closes the session log file and stops auto-retry: no connect starts even
    // 30 seconds later.
    void userDisconnectDoesNotReconnect()
    {
        EngineFixture f;
        const int s = f.addServer();
        f.server(s).setAutoRetry(true);
        QVERIFY(f.connectAndLogin(s));
        QVERIFY(f.server(s).log().isOpen());
        // The only slot, s, is the current one.
        f.engine->connections().disconnectServer(f.engine->servers().current());
        QVERIFY(!f.server(s).connected());
        QVERIFY(!f.server(s).log().isOpen()); // a closed session holds no file open
        QCOMPARE(f.consoleTexts(s).last(), QByteArray("(12:00:00) Disconnected from 127.0.0.1"));
        f.time.advance(30000);
        // A retry would have started inside advance(): the fake timers fire there.
        QVERIFY(!f.server(s).connected() && !f.server(s).connection().isConnecting());
        const QList<QByteArray> log = f.logLines("Server1");
        // The disconnect line three from the end and Session Close two from the end leave the
        // final line for the block's empty line.
        QCOMPARE(log.value(log.size() - 3), QByteArray("(12:00:00) Disconnected from 127.0.0.1"));
        QVERIFY(log.value(log.size() - 2).startsWith("Session Close: "));
    }

    // Connected again by other means than its own button (Connect All, #connect N): the user no longer
    // holds it disconnected, so a lost connection is retried again.
    void connectedAgainAfterTheUsersDisconnectRetriesAgain()
    {
        EngineFixture f;
        const int s = f.addServer();
        f.server(s).setAutoRetry(true);
        QVERIFY(f.connectAndLogin(s));
        f.engine->connections().disconnectServer(s);
        QVERIFY(f.connectAndLogin(s)); // through connectStored, as Connect All does
        f.sim.dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!f.server(s).connected(), 5000);
        // Ten seconds is the retry delay. A reconnect here shows that the second login cleared the
        // user's earlier hold.
        f.time.advance(10000);
        QTRY_VERIFY_WITH_TIMEOUT(f.server(s).connected(), 5000);
    }

    // Only b has auto-retry. It reconnects ten seconds after Disconnect All, while a stays down.
    void disconnectAllLetsOtherSlotsReconnect()
    {
        EngineFixture f;
        const int a = f.addServer();
        const int b = f.addServer();
        // Both slots point at the one simulator so each can log in.
        f.server(b).setPort(f.sim.port());
        f.server(b).setAutoRetry(true);
        QVERIFY(f.connectAndLogin(a));
        QVERIFY(f.connectAndLogin(b));
        f.engine->connections().disconnectAll();
        QVERIFY(!f.server(a).connected() && !f.server(b).connected());
        f.time.advance(10000);
        QTRY_VERIFY_WITH_TIMEOUT(f.server(b).connected(), 5000);
        QVERIFY(!f.server(a).connected());
    }

    // Connects still under way when Disconnect All comes end there, each with its session closed;
    // the current server counts as disconnected by the user.
    void disconnectAllEndsPendingConnects()
    {
        EngineFixture f;
        const int a = f.addServer();
        const int b = f.addServer();
        f.server(a).setAutoRetry(true);
        // Neither connect can finish before the check below, since no event loop runs in between.
        f.engine->connections().connectStored(a);
        f.engine->connections().connectStored(b);
        QVERIFY(f.server(a).connection().isConnecting() && f.server(b).connection().isConnecting());
        f.engine->connections().disconnectAll();
        for (int i : {a, b}) {
            QVERIFY(!f.server(i).connection().isConnecting() && !f.server(i).connected());
            // Each pending connect ends with a failure line as its last console text.
            QCOMPARE(f.consoleTexts(i).last(), QByteArray("(12:00:00) Connection failed."));
        }
        QCOMPARE(f.server(a).retryTimer().tag, 101);
        const QList<QByteArray> log = f.logLines("Server1");
        // Server1's log must show Session Close second from the end, before the block's empty
        // line.
        QVERIFY(log.value(log.size() - 2).startsWith("Session Close: "));
        // A third server's whole login gives the other two every chance to connect; neither does.
        const int c = f.addServer();
        QVERIFY(f.connectAndLogin(c));
        QVERIFY(!f.server(a).connected() && !f.server(b).connected());
    }

    // A pending connect ended by closing its tab or the program still closes its log block.
    void closingDuringAConnectClosesTheLog()
    {
        EngineFixture f;
        const int a = f.addServer();
        // The log is read under the new name "Pending".
        f.server(a).rename("Pending");
        f.engine->connections().connectStored(a);
        // closeDown is expected to succeed even with a connect pending, and to end that connect.
        QVERIFY(f.engine->closeDown());
        QVERIFY(!f.server(a).connection().isConnecting());
        const QList<QByteArray> log = f.logLines("Pending");
        // The failure line three from the end, then Session Close, shows the block was closed.
        QCOMPARE(log.value(log.size() - 3), QByteArray("(12:00:00) Connection failed."));
        QVERIFY(log.value(log.size() - 2).startsWith("Session Close: "));
    }

    // Connecting and disconnecting name their server: the current tab stays where it is, and what the
    // user asked for is announced to the channel whichever tab is shown.
    void userConnectOfAnotherTab()
    {
        EngineFixture f;
        test::FakeChannel channel;
        f.engine->setChannel(&channel);
        const int shown = f.addServer();
        const int other = f.addServer();
        // A listener opened and closed again gives a refusing port, the same approach as deadPort.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QByteArray dead = QByteArray::number(probe.serverPort());
        probe.close();
        ConnectionManager& c = f.engine->connections();
        // A connect to the other slot while shown stays current: first to the dead port, then to
        // the simulator.
        QVERIFY(c.connectServer(other, {"127.0.0.1", dead, "secret"}));
        QTRY_VERIFY_WITH_TIMEOUT(!f.server(other).connection().isConnecting(), 5000);
        const QByteArray port = QByteArray::number(f.sim.port());
        QVERIFY(c.connectServer(other, {"127.0.0.1", port, "secret"}));
        // Four announcements cover the login: connecting, failed, connecting, connected.
        QTRY_COMPARE_WITH_TIMEOUT(channel.announced.size(), 4, 5000); // up to the login
        c.disconnectServer(other);
        QVERIFY(!f.server(other).connected());
        // Neither connect nor disconnect switched the current tab.
        QCOMPARE(f.engine->servers().current(), shown);
        QCOMPARE(channel.announced,
                 (QList<QByteArray>{"Connecting to 127.0.0.1:" + dead + "...",
                                    "Connection to 127.0.0.1:" + dead + " failed.",
                                    "Connecting to 127.0.0.1:" + port + "...", "Connected to 127.0.0.1:" + port,
                                    "Disconnected from 127.0.0.1"}));
        // None of the other slot's traffic is written to the shown slot's console.
        QVERIFY(f.consoleTexts(shown).isEmpty());
    }

    // A disconnect of any kind leaves the plain name on the tab, not the last player count.
    void captionLosesThePlayerCount_data()
    {
        QTest::addColumn<bool>("byUser");
        QTest::newRow("user disconnect") << true;
        QTest::newRow("connection lost") << false;
    }

    void captionLosesThePlayerCount()
    {
        QFETCH(bool, byUser);
        EngineFixture f;
        // PlayersOnTab adds the player count to the caption, as in "Server1 (1)".
        f.engine->config().PlayersOnTab = true;
        // The second argument is the index at which the player appears in the server image's
        // PlayerName.
        f.sim.addPlayer(player("Alpha1", 1, 3, 2, 4), 1);
        const int s = f.addServer();
        QVERIFY(f.connectAndLogin(s));
        QTRY_COMPARE_WITH_TIMEOUT(f.server(s).caption(), QByteArray("Server1 (1)"), 5000);
        // The spy starts after the counted caption is set, so it records only signals from the
        // disconnect.
        QSignalSpy captions(&f.engine->servers(), &ServerTable::captionChanged);
        if (byUser)
            f.engine->connections().disconnectServer(f.engine->servers().current());
        else
            f.sim.dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!f.server(s).connected(), 5000);
        QCOMPARE(f.server(s).caption(), QByteArray("Server1"));
        QVERIFY(!captions.isEmpty());
        // The second signal argument carries the new caption.
        QCOMPARE(captions.last().at(1).toByteArray(), QByteArray("Server1"));
    }

    void invalidPortWritesNothing()
    {
        EngineFixture f;
        const int s = f.addServer();
        // The port "23x" is not a number, so connectServer returns false before writing anything
        // to the console or the log.
        QVERIFY(!f.engine->connections().connectServer(f.engine->servers().current(), {"127.0.0.1", "23x", "secret"}));
        QVERIFY(f.consoleTexts(s).isEmpty());
        QVERIFY(f.logLines("Server1").isEmpty());
    }

    void eventsCarryTheirVariables_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QList<QByteArray>>("expected"); // name, value, name, value...
        // A '$' in chat arrives as '&' in $MESSAGE. $PLAYER_RATE is score over deaths: 3 / 2 gives
        // "1.50" here and "1.5" in the team row.
        QTest::newRow("chat") << QByteArray("[Bob] I have $5") << QByteArray("OnPlayerSpeak.txt")
                              << QList<QByteArray>{"$MESSAGE",     "I have &5", "$PLAYER_NAME", "Bob",
                                                   "$PLAYER_NUM",  "4",         "$PLAYER_RATE", "1.50",
                                                   "$PLAYER_TEAM", "1",         "$PLAYER_IP",   "10.0.0.1",
                                                   "$TEAMCHAT",    "false"};
        QTest::newRow("team chat") << QByteArray("(TEAM)[Bob] go go") << QByteArray("OnPlayerSpeak.txt")
                                   << QList<QByteArray>{"$MESSAGE", "go go",     "$PLAYER_RATE",
                                                        "1.5",      "$TEAMCHAT", "true"};
        QTest::newRow("join request") << QByteArray("1.2.3.4:23073 requesting game...")
                                      << QByteArray("OnJoinRequest.txt")
                                      << QList<QByteArray>{"$PLAYER_IP", "1.2.3.4", "$PLAYER_PORT", "23073"};
        QTest::newRow("leave game") << QByteArray("Bob has left the game.") << QByteArray("OnPlayerLeave.txt")
                                    << QList<QByteArray>{"$PLAYER_NAME", "Bob"};
        QTest::newRow("leave team") << QByteArray("Bob has left alpha team.") << QByteArray("OnPlayerLeave.txt")
                                    << QList<QByteArray>{"$PLAYER_NAME", "Bob"};
        QTest::newRow("admin") << QByteArray("Admin connected (1.2.3.4).") << QByteArray("OnAdminConnect.txt")
                               << QList<QByteArray>{"$ADMIN_IP", "1.2.3.4", "$LOGIN_SUCCESS", "true"};
        // A login line without an address gives $ADMIN_IP the literal text "Old Server :(".
        QTest::newRow("old admin") << QByteArray("Admin connected") << QByteArray("OnAdminConnect.txt")
                                   << QList<QByteArray>{"$ADMIN_IP", "Old Server :(", "$LOGIN_SUCCESS", "true"};
        QTest::newRow("admin failed") << QByteArray("Admin failed to connect (5.6.7.8).")
                                      << QByteArray("OnAdminConnect.txt")
                                      << QList<QByteArray>{"$ADMIN_IP", "5.6.7.8", "$LOGIN_SUCCESS", "false"};
        QTest::newRow("admin gone") << QByteArray("Admin disconnected.") << QByteArray("OnAdminDisconnect.txt")
                                    << QList<QByteArray>{"$SERVER_IP", "127.0.0.1"};
        QTest::newRow("time left") << QByteArray("Time Left: 5 minutes") << QByteArray("OnTimeLeft.txt")
                                   << QList<QByteArray>{"$TIME_LEFT", "5"};
        // A line that matches no event reaches OnData.txt whole, as $DATA.
        QTest::newRow("data") << QByteArray("anything at all") << QByteArray("OnData.txt")
                              << QList<QByteArray>{"$DATA", "anything at all"};
    }
    void eventsCarryTheirVariables()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, script);
        QFETCH(QList<QByteArray>, expected);
        EngineFixture f;
        // Bob has score 3, deaths 2 and number 4, which gives the expected rate, $PLAYER_NUM and
        // $PLAYER_TEAM.
        f.sim.addPlayer(player("Bob", 1, 3, 2, 4), 1);
        const int s = f.addServer();
        QVERIFY(f.connectAndLogin(s));
        // Waits until the image knows Bob, so chat lines can be matched to his number, team and
        // address.
        QTRY_COMPARE_WITH_TIMEOUT(f.server(s).image().PlayerName[1], QByteArray("Bob"), 5000);
        // Clears runs recorded during login so that last() picks this line's run.
        f.runs.clear();
        f.sim.sendLine(line);
        QTRY_VERIFY_WITH_TIMEOUT(!f.runsOf(script).isEmpty(), 5000);
        const auto run = f.runsOf(script).last();
        QCOMPARE(run.server, s);
        // Steps through the name and value pairs two at a time.
        for (qsizetype i = 0; i + 1 < expected.size(); i += 2)
            QCOMPARE(run.value(expected[i]), expected[i + 1]);
        // Every event also carries the simulator's port as $SERVER_PORT.
        QCOMPARE(run.value("$SERVER_PORT"), QByteArray::number(f.sim.port()));
    }

    void linesAreColouredAndHidden()
    {
        EngineFixture f;
        f.sim.addPlayer(player("Bob", 1, 3, 2, 4), 1);
        const int s = f.addServer();
        // HideKills keeps the kill line off both the console and the log.
        f.server(s).editSettings([&](ServerSettings& v) { v.HideKills = true; });
        QVERIFY(f.connectAndLogin(s));
        QTRY_COMPARE_WITH_TIMEOUT(f.server(s).image().PlayerName[1], QByteArray("Bob"), 5000);
        f.sim.sendBurst({"[Bob] hello", "/say hi all", "(TEAM)[Bob] psst", "(MUTED) [Bob] shh",
                         "Registering server @ 1.2.3.4", "(1) Bob killed (2) Joe with Ak-74", "\x81<server> note",
                         "/say Bob has left alpha team.", "/pm 3 9.9.9.9:1 requesting game...", "last"});
        // "last" is sent last, so its arrival means the whole burst was handled.
        QTRY_VERIFY_WITH_TIMEOUT(f.consoleTexts(s).contains("(12:00:00) last"), 5000);
        auto colourOf = [&](const QByteArray& text) -> quint32 {
            for (const auto& l : f.server(s).console().lines())
                if (l.text == text)
                    return l.rgb;
            // Returned when no line has that text, so a missing line fails its compare.
            return 0xDEAD;
        };
        QCOMPARE(colourOf("(12:00:00) [Bob] hello"), colour::Aqua);
        QCOMPARE(colourOf("(12:00:00) /say hi all"), colour::Yellow);
        QCOMPARE(colourOf("(12:00:00) (TEAM)[Bob] psst"), colour::SkyBlue);
        QCOMPARE(colourOf("(12:00:00) (MUTED) [Bob] shh"), colour::Silver);
        // The 0x81 byte before "<server> note" is dropped from the shown text, and the line is
        // coloured yellow.
        QCOMPARE(colourOf("(12:00:00) <server> note"), colour::Yellow);
        QCOMPARE(colourOf("(12:00:00) last"), colour::Lime);
        const QList<QByteArray> log = f.logLines("Server1");
        for (const QByteArray hidden :
             {"(12:00:00) Registering server @ 1.2.3.4", "(12:00:00) (1) Bob killed (2) Joe with Ak-74"}) {
            QVERIFY(!f.consoleTexts(s).contains(hidden));
            QVERIFY(!log.contains(hidden));
        }
        QVERIFY(log.contains("(12:00:00) /say hi all")); // as text, no colour code before it
        // What an admin says is no server notice.
        QVERIFY(f.runsOf("OnPlayerLeave.txt").isEmpty());
        QVERIFY(f.runsOf("OnJoinRequest.txt").isEmpty());
        // An admin /say that quotes a leave message is still shown as an admin line in yellow.
        QCOMPARE(colourOf("(12:00:00) /say Bob has left alpha team."), colour::Yellow);
    }

    void groupCommandsExpand_data()
    {
        QTest::addColumn<QByteArray>("echo");
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::newRow("kickall") << QByteArray("/kickall newpass")
                                 << QList<QByteArray>{"/kick 7", "/kick 3", "/password  newpass"};
        QTest::newRow("spectall") << QByteArray("/spectall") << QList<QByteArray>{"/setteam5 7", "/setteam5 3"};
        QTest::newRow("setteamall") << QByteArray("/setteamall 3") << QList<QByteArray>{"/setteam3 7", "/setteam3 3"};
    }
    void groupCommandsExpand()
    {
        QFETCH(QByteArray, echo);
        QFETCH(QList<QByteArray>, sent);
        EngineFixture f;
        // Players with numbers 3 and 7 sit at PlayerName indexes 3 and 7.
        f.sim.addPlayer(player("Three", 1, 0, 0, 3), 3);
        f.sim.addPlayer(player("Seven", 2, 0, 0, 7), 7);
        const int s = f.addServer();
        QVERIFY(f.connectAndLogin(s));
        QTRY_COMPARE_WITH_TIMEOUT(f.server(s).image().PlayerName[7], QByteArray("Seven"), 5000);
        // Forgets lines sent during login, so only the expansion is compared.
        f.sim.clearReceivedLines();
        // The simulator sends the command text as the server would echo an admin's command.
        f.sim.sendLine(echo);
        QTRY_VERIFY_WITH_TIMEOUT(f.sim.receivedLines().size() >= sent.size(), 5000);
        // Only the first sent.size() received lines must match, in order.
        QCOMPARE(f.sim.receivedLines().mid(0, sent.size()), sent);
    }

    void floodArrivesCompleteAndInOrder()
    {
        EngineFixture f;
        const int s = f.addServer();
        QVERIFY(f.connectAndLogin(s));
        // 100000 numbered lines are more than the console holds, while the log keeps all of them.
        constexpr int N = 100000;
        QList<QByteArray> lines;
        lines.reserve(N);
        for (int i = 0; i < N; ++i)
            lines.append("flood " + QByteArray::number(i));
        f.sim.sendBurst(lines);
        // The generous wait covers processing the whole flood.
        QTRY_VERIFY_WITH_TIMEOUT(!f.consoleTexts(s).isEmpty() && f.consoleTexts(s).last() == "(12:00:00) flood 99999",
                                 120000);
        // The console keeps a bounded tail; the log keeps everything, in order.
        QCOMPARE(qsizetype(f.server(s).console().lines().size()), f.server(s).console().maxLines());
        const QList<QByteArray> log = f.logLines("Server1");
        // The flood must come after earlier log lines, so the first flood line is at an index
        // above 0.
        const qsizetype first = log.indexOf("(12:00:00) flood 0");
        QVERIFY(first > 0);
        // Reports the first index whose log line differs from "flood i".
        for (int i = 0; i < N; ++i)
            if (log.value(first + i) != "(12:00:00) flood " + QByteArray::number(i))
                QFAIL(qPrintable(
                    QStringLiteral("log line %1 is '%2'").arg(i).arg(QString::fromLatin1(log.value(first + i)))));
    }

    void stalledPacketCountsAsLostAfterTenSeconds()
    {
        EngineFixture f;
        const int s = f.addServer();
        QVERIFY(f.connectAndLogin(s));
        // Waits for RespawnText to hold " - " before stalling a refresh.
        QTRY_VERIFY_WITH_TIMEOUT(f.server(s).status().RespawnText.contains(" - "), 5000);
        // The simulator holds back its next refresh reply.
        f.sim.stallNextRefresh();
        f.server(s).connection().sendLine("REFRESHX");
        // REFRESHX must reach OnData.txt as $DATA on at least the second OnData run.
        QTRY_VERIFY_WITH_TIMEOUT(
            f.runsOf("OnData.txt").size() >= 2 && f.runsOf("OnData.txt").last().value("$DATA") == "REFRESHX", 5000);
        QVERIFY(f.server(s).connected());
        f.time.advance(10000);
        // Ten seconds without the stalled reply count as a lost connection, stamped 12:00:10.
        QVERIFY(!f.server(s).connected());
        QVERIFY(f.consoleTexts(s).contains("(12:00:10) Connection to the server lost"));
    }
};

// The GUI-less main runs each private slot, and the moc include supplies the Q_OBJECT code for a
// class defined in this source file.
QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
