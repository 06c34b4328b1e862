// The engine against the real OpenSoldat dedicated server: the answers to renamed commands, typed
// commands and player-menu actions as the server shows them, and a server restart. The login, a
// wrong password, the packet, the echoes of pseudo-commands and the commands it lacks are rows of
// tst_dialect_sessions. The server is started once; the steps build on each other in order.
#include "support/engine_fixture.h"
#include "support/opensoldat_server.h"

#include "admin/command_line.h"
#include "admin/player_actions.h"
#include "core/refresh_view.h"
#include "core/server_dialect.h"
#include "support/scripted_prompter.h"

using namespace morva;
using morva::test::EngineFixture;
using morva::test::OpenSoldatServer;

namespace {

// Expected once after each login: the first login waits for one copy and the restart step waits
// for a second.
const QByteArray Welcome = "Welcome, you are in command of the server now.";

} // namespace

// The slots run in declaration order on one server and one fixture; each step relies on the state
// the previous steps left behind.
class TestRealOpenSoldat : public QObject {
    Q_OBJECT
private:
    OpenSoldatServer m_server;
    std::unique_ptr<EngineFixture> m_f;
    // Stays -1 until initTestCase adds the server; every helper below reads it.
    int m_target = -1;
    // Used both to start the server and as the password the engine stores for the slot.
    QByteArray m_password = "s3cret";

    EngineFixture& f() { return *m_f; }
    Server& server() { return m_f->server(m_target); }

    // Console lines of server i equal to text after their time prefix.
    int countIn(int i, const QByteArray& text) const
    {
        int n = 0;
        for (const auto& l : m_f->server(i).console().lines())
            n += l.text.mid(11) == text ? 1 : 0;
        return n;
    }
    int count(const QByteArray& text) const { return countIn(m_target, text); }
    // Returns true once at least `times` lines match, and false if ms milliseconds pass first.
    bool seen(const QByteArray& text, int times = 1, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return count(text) >= times; }, ms);
    }
    // Sends a command and waits for the server's echo of what went out.
    bool command(const QByteArray& line, const QByteArray& echoed)
    {
        // Counting the existing echoes first keeps an earlier echo of the same command from
        // satisfying the wait. False if the engine refuses to send.
        const int before = count(echoed + " (127.0.0.1)");
        return f().engine->sendToServer(m_target, line) && seen(echoed + " (127.0.0.1)", before + 1);
    }
    // Whether a console line after the first `from` lines starts with text (after its time prefix).
    bool shownSince(size_t from, const QByteArray& text, int ms = 10000)
    {
        // Matches a prefix after the time stamp, only among lines from index `from` on, and waits
        // up to ms.
        return QTest::qWaitFor(
            [&] {
                const auto& lines = server().console().lines();
                for (size_t i = from; i < lines.size(); ++i)
                    if (lines[i].text.mid(11).startsWith(text))
                        return true;
                return false;
            },
            ms);
    }
    // Console lines after the first `from` holding text.
    int holding(size_t from, const QByteArray& text)
    {
        // Unlike shownSince, this matches text anywhere in the line, the time prefix included, and
        // does not wait.
        int n = 0;
        const auto& lines = server().console().lines();
        for (size_t i = from; i < lines.size(); ++i)
            n += lines[i].text.contains(text) ? 1 : 0;
        return n;
    }
    // Counts the runs of OnRefresh.txt that the fixture recorded; one run per refresh that
    // arrived.
    int refreshes() const { return int(m_f->runsOf("OnRefresh.txt").size()); }
    bool refreshed()
    {
        // Asks for a refresh and waits up to 10 s for one more recorded run.
        const int before = refreshes();
        f().engine->requestRefresh(m_target);
        return QTest::qWaitFor([&] { return refreshes() > before; }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With no server script there is nothing to test against, so the whole class is skipped
        // rather than failed.
        if (OpenSoldatServer::runServer().isEmpty())
            QSKIP("the OpenSoldat server (../shared/opensoldat/run-server) is not installed");
        // A port of 0 means no free port was found.
        const quint16 port = OpenSoldatServer::freePort();
        QVERIFY(port != 0);
        if (!m_server.start(port, m_password))
            QSKIP(qPrintable(m_server.skipReason()));
        m_f = std::make_unique<EngineFixture>();
        // Adds a slot holding the password and returns its index, which every later step uses.
        m_target = m_f->addServer(m_password);
        server().setPort(port);
        // Needed by restartedServerLoggedIntoAgain, which expects the retry timer to be on after
        // the server goes away.
        server().setAutoRetry(true);
    }

    // The login, its answers and the first packet are checked in tst_dialect_sessions; the steps
    // here need the session and two bots.
    void logsInAndBotsJoin()
    {
        // Turned on before connecting, so that refreshes run for the whole session.
        f().engine->config().Refresh = true;
        f().engine->connections().connectStored(m_target);
        QVERIFY(seen(Welcome));
        QCOMPARE(server().connection().dialect().kind(), ServerDialect::Kind::OpenSoldat);
        QTRY_COMPARE_WITH_TIMEOUT(f().runsOf("OnConnect.txt").size(), 1, 10000);
        // No command has gone out yet, so no round trip has been measured.
        QVERIFY(!server().stats().lastRoundTrip());
        QVERIFY(command("/addbot1 Kruger", "/addbot1 Kruger"));
        // The echo, with the admin's address after it, ends the command's round trip (the metrics').
        QVERIFY(server().stats().lastRoundTrip().has_value());
        QVERIFY(command("/addbot2 Dutch", "/addbot2 Dutch"));
        // Two commands sent: the two addbot lines.
        QCOMPARE(server().stats().commandsSent(), quint64(2));
        QVERIFY(seen("Dutch has joined bravo team."));
        QVERIFY(refreshed());
        // After a refresh the view lists exactly the two bots.
        QCOMPARE(f().engine->refreshView().rows().size(), 2);
    }

    void renamedCommandsAnswerOnTheRealServer_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("answer");
        // Each answer names the sv_ setting the renamed command maps to, with its quoted value;
        // only the prefix up to " (" is compared.
        QTest::newRow("maxplayers") << QByteArray("/maxplayers") << QByteArray("sv_maxplayers is \"24\" (");
        QTest::newRow("limit") << QByteArray("/limit") << QByteArray("sv_killlimit is \"10\" (");
        QTest::newRow("timelimit") << QByteArray("/timelimit") << QByteArray("sv_timelimit is \"36000\" (");
        QTest::newRow("friendlyfire") << QByteArray("/friendlyfire") << QByteArray("sv_friendlyfire is \"0\" (");
        QTest::newRow("bonus") << QByteArray("/bonus") << QByteArray("sv_bonus_frequency is \"0\" (");
        QTest::newRow("vote%") << QByteArray("/vote%") << QByteArray("sv_votepercent is \"60\" (");
        QTest::newRow("respawntime") << QByteArray("/respawntime") << QByteArray("sv_respawntime is \"180\" (");
        QTest::newRow("maxrespawntime") << QByteArray("/maxrespawntime")
                                        << QByteArray("sv_respawntime_maxwave is \"240\" (");
        QTest::newRow("gamemode") << QByteArray("/gamemode") << QByteArray("sv_gamemode is \"3\" (");
        QTest::newRow("realistic") << QByteArray("/realistic") << QByteArray("sv_realisticmode is \"0\" (");
        QTest::newRow("survival") << QByteArray("/survival") << QByteArray("sv_survivalmode is \"0\" (");
        QTest::newRow("advance") << QByteArray("/advance") << QByteArray("sv_advancemode is \"0\" (");
        // Minutes go out multiplied by 3600: 15 becomes 54000, as 10 became 36000 above.
        QTest::newRow("timelimit set") << QByteArray("/timelimit 15")
                                       << QByteArray("sv_timelimit is now set to: \"54000\"");
    }
    void renamedCommandsAnswerOnTheRealServer()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, answer);
        QVERIFY(f().engine->sendToServer(m_target, typed));
        // Waits until the newest console line, past its time prefix, starts with the answer. The
        // message on failure is the expected answer.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto& lines = server().console().lines();
                         return !lines.empty() && lines.back().text.mid(11).startsWith(answer);
                     },
                     10000),
                 answer.constData());
    }

    // Typed commands and what the real server must show for them. A command MORVA does not send
    // says why on the console; the query after it shows the setting unchanged, and since the server
    // answers in order, that answer also shows nothing else went out before it.
    void typedCommandsDoWhatTheySay_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("answer");
        // Query and answer stay empty for commands that are sent. A refused command gets a query
        // whose answer shows the setting untouched.
        auto row = [](const char* tag, const QByteArray& typed, const QByteArray& shown, const QByteArray& query = {},
                      const QByteArray& answer = {}) { QTest::newRow(tag) << typed << shown << query << answer; };
        row("kill", "/kill 1", "Kruger killed by admin");
        row("pm of several words", "/pm 1 hello there friend",
            "(PM) To: Kruger From: Server Admin Message: hello there friend");
        row("pm with quotes inside", "/pm 2 say \"hi\" now",
            "(PM) To: Dutch From: Server Admin Message: say \"hi\" now");
        row("pm quoted by the admin", "/pm 1 \"as typed\"", "(PM) To: Kruger From: Server Admin Message: as typed");
        // Time limit 2.5 × 3600 = 9000; respawn seconds are multiplied by 60, so 1.5 gives 90 and
        // 0.5 gives 30.
        row("time limit 2.5 minutes", "/timelimit 2.5", "sv_timelimit is now set to: \"9000\"");
        row("respawn 1.5 seconds", "/respawntime 1.5", "sv_respawntime is now set to: \"90\"");
        row("max respawn 0.5 seconds", "/maxrespawntime 0.5", "sv_respawntime_maxwave is now set to: \"30\"");
        // The refused "2s" leaves respawntime at the 90 set by the previous row: the rows build on
        // each other.
        row("respawn with a unit", "/respawntime 2s", "Not sent: /respawntime takes a number of seconds",
            "/respawntime", "sv_respawntime is \"90\"");
        row("time limit with more words", "/timelimit 10 extra", "Not sent: /timelimit takes a number of minutes",
            "/timelimit", "sv_timelimit is \"9000\"");
        row("kill limit not whole", "/limit 2.5", "Not sent: /limit takes a whole number", "/limit",
            "sv_killlimit is \"10\"");
        row("game mode", "/gamemode 5",
            "Not sent: OpenSoldat sets the game mode only when the server starts: start it with -sv_gamemode 5 or "
            "put sv_gamemode 5 in its server.cfg.",
            "/gamemode", "sv_gamemode is \"3\"");
        // These three rows restore the starting values 36000, 180 and 240 seen by the
        // renamed-command test.
        row("time limit back", "/timelimit 10", "sv_timelimit is now set to: \"36000\"");
        row("respawn back", "/respawntime 3", "sv_respawntime is now set to: \"180\"");
        row("max respawn back", "/maxrespawntime 4", "sv_respawntime_maxwave is now set to: \"240\"");
    }
    void typedCommandsDoWhatTheySay()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, answer);
        // Only console lines after this count, so the output of earlier rows is ignored.
        const size_t from = server().console().lines().size();
        const bool sent = f().engine->sendToServer(m_target, typed);
        // The engine sends exactly the rows that have no query.
        QCOMPARE(sent, query.isEmpty());
        QVERIFY2(shownSince(from, shown), shown.constData());
        if (!sent) {
            // Exactly one refusal notice, in either of its two wordings.
            QCOMPARE(holding(from, "Not sent:") + holding(from, "nothing was sent"), 1);
            QVERIFY(f().engine->sendToServer(m_target, query));
            QVERIFY2(shownSince(from, answer), answer.constData());
            // One echo, the query's, proves the refused command never reached the server.
            QCOMPARE(holding(from, "(127.0.0.1)"), 1); // the query's echo alone
        }
        // No rejection from the server, and no setting turned to 0 by a badly converted value.
        QCOMPARE(holding(from, "Unable to set"), 0);
        QCOMPARE(holding(from, "is now set to: \"0\""), 0);
    }

    // The player menu through the command line, as the window uses it, against the bots.
    void playerMenuActionsReachThePlayers()
    {
        // Refreshes first so the view's rows hold the bots' current numbers and addresses.
        QVERIFY(refreshed());
        QMap<QByteArray, PlayerActions::Player> players;
        for (const RefreshView::Row& r : f().engine->refreshView().rows())
            players.insert(r.cells[RefreshView::ColName],
                           {r.cells[RefreshView::ColNum], r.cells[RefreshView::ColName], r.cells[RefreshView::ColIP]});
        const PlayerActions::Player kruger = players.value("Kruger");
        const PlayerActions::Player dutch = players.value("Dutch");
        QCOMPARE(kruger.number, QByteArray("1"));
        QCOMPARE(dutch.number, QByteArray("2"));
        // The scripted prompter answers prompts from inputs; setting them before privateMessage
        // supplies the message text.
        test::ScriptedPrompter prompter;
        CommandLine cmd(*f().engine);
        // The menu submits its lines through a CommandLine, the same way the window does.
        PlayerActions menu(prompter, f().engine->playerChecks(),
                           [&](const QByteArray& line) { return cmd.submit(line); });

        size_t from = server().console().lines().size();
        menu.kill(dutch);
        QVERIFY(shownSince(from, "Dutch killed by admin"));
        // The quotes and the comma must reach the player unchanged.
        prompter.inputs = {QByteArray("meet at \"the flag\", now")};
        menu.privateMessage(kruger);
        QVERIFY(shownSince(from, "(PM) To: Kruger From: Server Admin Message: meet at \"the flag\", now"));
        menu.mute(kruger);
        QVERIFY(shownSince(from, "Kruger has been muted."));
        menu.unmute(kruger);
        QVERIFY(shownSince(from, "Kruger has been unmuted."));
        // Team 2 is shown as bravo and team 1 as alpha, which also moves Kruger back.
        menu.moveToTeam(kruger, 2);
        QVERIFY(shownSince(from, "Kruger has joined bravo team."));
        menu.moveToTeam(kruger, 1);
        QVERIFY(shownSince(from, "Kruger has joined alpha team."));

        // A bot's address is "Bot": nothing that needs an address is offered, or sent when asked.
        QCOMPARE(kruger.ip, QByteArray("Bot"));
        using A = PlayerActions::Action;
        for (A a : {A::BanIp, A::BanTimedIp, A::AdminAdd, A::AdminRemove, A::CopyIp})
            QVERIFY(!PlayerActions::offers(a, kruger, server().connection().dialect()));
        for (A a : {A::Kick, A::BanName, A::Kill, A::PrivateMessage, A::Mute, A::CopyName})
            QVERIFY(PlayerActions::offers(a, kruger, server().connection().dialect()));
        // Counting from here, none of the four address actions may reach the server. The query
        // after them works as a barrier, because the server answers in order.
        from = server().console().lines().size();
        menu.adminAdd(kruger);
        menu.banIp(kruger);
        menu.adminRemove(kruger);
        prompter.inputs = {QByteArray("5")};
        menu.banTimedIp(kruger);
        QVERIFY(command("/sv_killlimit", "/sv_killlimit"));
        QCOMPARE(holding(from, "(127.0.0.1)"), 1); // the query alone reached the server
        QCOMPARE(holding(from, "Remote Admins"), 0);
    }

    void restartedServerLoggedIntoAgain()
    {
        // Kept so that the server restarts on the port the slot already stores.
        const quint16 port = m_server.port();
        m_server.stop();
        // Waits until the loss has been noticed exactly once.
        QVERIFY(QTest::qWaitFor([&] { return count("Connection to the server lost") == 1; }, 10000));
        QVERIFY(!server().connected());
        // On because of setAutoRetry in initTestCase.
        QVERIFY(server().retryTimer().isEnabled());
        if (!m_server.start(port, m_password))
            QFAIL(qPrintable(m_server.skipReason()));
        // Until the server answers, every ten seconds a new attempt.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // A second Welcome means the engine logged in again.
                if (count(Welcome) >= 2)
                    return true;
                // While there is no connection and no attempt in progress, advancing the fixture's
                // time by 10 s lets the next retry start.
                if (!server().connected() && !server().connection().isConnecting())
                    f().time.advance(10000);
                return false;
            },
            30000));
        // The connect script runs a second time, for the new session.
        QTRY_COMPARE_WITH_TIMEOUT(f().runsOf("OnConnect.txt").size(), 2, 10000);
        QCOMPARE(server().connection().dialect().kind(), ServerDialect::Kind::OpenSoldat);
    }

    void cleanupTestCase()
    {
        // The fixture is destroyed before the server stops, so that stopping the server does not
        // reach an engine still connected to it.
        m_f.reset();
        m_server.stop();
    }
};

// Runs the steps without a GUI application.
QTEST_GUILESS_MAIN(TestRealOpenSoldat)
#include "tst_real_opensoldat.moc"
