/*
 * Checks team balancing, team swapping, skill balancing and automatic messages through a fixture
 * whose simulated server reports a team for each player. Each test connects with a list of teams,
 * where entry i is player number 11 plus i. It feeds lines into the engine pipeline, advances the
 * fake clock and compares the commands sent to the server up to a marker. /balance and
 * auto-balance move players while the two main teams differ by at least BalanceDiff. /swapteams
 * and auto-swap fire 5.5 s after the request. Among the tested game types, swaps and skill balance
 * happen for capture the flag and infiltration but not for deathmatch or rambo.
 */
#include "automation_fixture.h"

#include "automation/team_balance.h"

using namespace morva;
using Fixture = morva::test::AutomationFixture;

namespace {

// Team numbers passed to connectWithTeams; only A and B are counted and moved by /balance, never
// C, D or S.
constexpr int A = 1, B = 2, C = 3, D = 4, S = 5;

} // namespace

class TestTeamBalance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void balance_data()
    {
        QTest::addColumn<QList<int>>("teams"); // entries 1.., player numbers 11..
        QTest::addColumn<int>("diff");
        QTest::addColumn<QList<QByteArray>>("sent");
        // Players 11 to 15 are on team 1 and 16 to 18 on team 2. A difference of 2 meets
        // BalanceDiff, so the last team-1 player, 15, moves and leaves 4 v 4.
        QTest::newRow("5 v 3") << QList<int>{A, A, A, A, A, B, B, B} << 2
                               << QList<QByteArray>{"/setteam2 15", "/say Teams balanced.", "REFRESHX"};
        // 6 v 3 becomes 5 v 4 after moving 16, and a difference of 1 is below 2, so balancing
        // stops.
        QTest::newRow("6 v 3") << QList<int>{A, A, A, A, A, A, B, B, B} << 2
                               << QList<QByteArray>{"/setteam2 16", "/say Teams balanced.", "REFRESHX"};
        // Differences of 5 and then 3 each move the last remaining team-1 player, 17 and then 16,
        // reaching 5 v 4.
        QTest::newRow("7 v 2") << QList<int>{A, A, A, A, A, A, A, B, B} << 2
                               << QList<QByteArray>{"/setteam2 17", "/setteam2 16", "/say Teams balanced.", "REFRESHX"};
        // Here 11 and 13 to 17 are Bravo; 17 and 16 go to team 1, giving 3 v 4.
        QTest::newRow("1 v 6 moves the last Bravo players")
            << QList<int>{B, A, B, B, B, B, B} << 2
            << QList<QByteArray>{"/setteam1 17", "/setteam1 16", "/say Teams balanced.", "REFRESHX"};
        QTest::newRow("4 v 3 is left alone") << QList<int>{A, A, A, A, B, B, B} << 2 << QList<QByteArray>{};
        // Team 1 is 11 to 15 and team 2 is 19 to 21; the C, D and S players in between neither
        // count toward the sizes nor move.
        QTest::newRow("other teams neither moved nor counted")
            << QList<int>{A, A, A, A, A, C, D, S, B, B, B, C, C, C} << 2
            << QList<QByteArray>{"/setteam2 15", "/say Teams balanced.", "REFRESHX"};
        // 5 v 3 differs by 2, which is below the required 3.
        QTest::newRow("larger difference needed") << QList<int>{A, A, A, A, A, B, B, B} << 3 << QList<QByteArray>{};
    }

    void balance()
    {
        QFETCH(QList<int>, teams);
        QFETCH(int, diff);
        QFETCH(QList<QByteArray>, sent);
        Fixture f;
        const int s = f.addServer();
        // BalanceDiff is stored as NumberText after narrowing the row value to quint8.
        f.server(s).editSettings([&](ServerSettings& v) { v.BalanceDiff = NumberText(int(quint8(diff))); });
        QVERIFY(f.connectWithTeams(s, teams));
        // The command answers at once, with no delay.
        f.engine->pipeline().processLine(s, "/balance");
        QCOMPARE(f.receivedUpToMarker(s), sent);
    }

    void autoBalanceRunsOnceAfterTheFirstLine()
    {
        Fixture f;
        const int s = f.addServer();
        f.server(s).editSettings([&](ServerSettings& v) { v.AutoBalance = true; });
        QVERIFY(f.connectWithTeams(s, {A, A, A, A, A, B, B, B}));
        Timer& timer = f.automation->teamBalance().balanceTimer();
        // Lines keep coming; they neither restart nor delay the balance.
        f.engine->pipeline().processLine(s, "line 0");
        for (int i = 1; i < 3; ++i) {
            f.time.advance(1000);
            f.engine->pipeline().processLine(s, "line " + QByteArray::number(i));
        }
        f.time.advance(99);
        QCOMPARE(f.receivedUpToMarker(s), QList<QByteArray>{});
        QVERIFY(timer.isEnabled());
        // The timer fires 2100 ms after the first line, only once, and then stays off with its
        // interval kept.
        f.time.advance(1);
        QVERIFY(!timer.isEnabled());
        QCOMPARE(f.receivedUpToMarker(s), (QList<QByteArray>{"/setteam2 15", "/say Teams balanced.", "REFRESHX"}));
        QCOMPARE(timer.interval(), 2100);
    }

    void swapAfterFiveAndAHalfSeconds()
    {
        Fixture f;
        const int s = f.addServer();
        QVERIFY(f.connectWithTeams(s, {A, B, C, S, A}));
        f.engine->pipeline().processLine(s, "/swapteams");
        f.time.advance(3000);
        f.engine->pipeline().processLine(s, "/swapteams"); // does not delay it
        f.time.advance(2499);
        QCOMPARE(f.receivedUpToMarker(s), QList<QByteArray>{});
        // Fires 5500 ms after the first request: 11 and 15 move from team 1 to 2 and 12 from 2 to
        // 1, while the C and S players stay.
        f.time.advance(1);
        QCOMPARE(f.receivedUpToMarker(s),
                 (QList<QByteArray>{"/setteam2 11", "/setteam1 12", "/setteam2 15", "/say Teams Swapped."}));
        // The second request did not queue another swap.
        f.time.advance(10000);
        QCOMPARE(f.receivedUpToMarker(s), QList<QByteArray>{});
    }

    void swapNeedsFlagGameType_data()
    {
        QTest::addColumn<int>("gameType");
        QTest::addColumn<bool>("swaps");
        QTest::newRow("deathmatch") << 0 << false;
        QTest::newRow("capture the flag") << 3 << true;
        QTest::newRow("rambo") << 4 << false;
        QTest::newRow("infiltration") << 5 << true;
    }

    void swapNeedsFlagGameType()
    {
        QFETCH(int, gameType);
        QFETCH(bool, swaps);
        Fixture f;
        const int s = f.addServer();
        // Sets the game type the simulated server reports; the wait below lets it reach the server
        // image before any command runs.
        f.sim.state().gameType = quint8(gameType);
        QVERIFY(f.connectWithTeams(s, {A, B}));
        QTRY_COMPARE_WITH_TIMEOUT(int(f.server(s).image().GameType), gameType, 5000);
        f.engine->pipeline().processLine(s, "/swapteams");
        f.engine->pipeline().processLine(s, "/skillbalance");
        f.time.advance(5500);
        // Skill balance answers at once, so its lines come before those of the delayed swap.
        const QList<QByteArray> expected =
            swaps ? QList<QByteArray>{"/setteam1 11", "/setteam2 12", "/say Teams balanced.",
                                      "/setteam2 11", "/setteam1 12", "/say Teams Swapped."}
                  : QList<QByteArray>{};
        QCOMPARE(f.receivedUpToMarker(s), expected);
    }

    void autoSwapOnNextMapOfAnotherTab()
    {
        Fixture f;
        f.addServer(); // the current tab, never connected
        const int s = f.addServer();
        f.server(s).editSettings([&](ServerSettings& v) { v.AutoSwap = true; });
        QVERIFY(f.connectWithTeams(s, {A, A, B}));
        // s is not the current tab, yet its Next map line still starts a swap.
        QCOMPARE(f.engine->servers().current(), 0);
        f.engine->pipeline().processLine(s, "Next map: ctf_Ash");
        f.time.advance(5500);
        // Team-1 players 11 and 12 go to team 2, and the team-2 player 13 goes to team 1.
        QCOMPARE(f.receivedUpToMarker(s),
                 (QList<QByteArray>{"/setteam2 11", "/setteam2 12", "/setteam1 13", "/say Teams Swapped."}));
        // Without AutoSwap the same line does nothing.
        f.server(s).editSettings([&](ServerSettings& v) { v.AutoSwap = false; });
        f.engine->pipeline().processLine(s, "Next map: ctf_Run");
        f.time.advance(5500);
        QCOMPARE(f.receivedUpToMarker(s), QList<QByteArray>{});
    }

    void skillBalanceDealsByEntry()
    {
        Fixture f;
        const int s = f.addServer();
        QVERIFY(f.connectWithTeams(s, {A, A, B, S}));
        f.engine->pipeline().processLine(s, "/skillbalance");
        // Players are dealt by entry order, alternating team 1 and team 2, with the S player at 14
        // included and no REFRESHX sent.
        QCOMPARE(f.receivedUpToMarker(s), (QList<QByteArray>{"/setteam1 11", "/setteam2 12", "/setteam1 13",
                                                             "/setteam2 14", "/say Teams balanced."}));
    }

    void remembersServerAcrossTabRemoval()
    {
        Fixture f;
        f.addServer();
        const int s = f.addServer();
        QVERIFY(f.connectWithTeams(s, {A, B}));
        f.engine->pipeline().processLine(s, "/swapteams");
        // Removing tab 0 shifts the swapped server to index 0, and the delayed swap is sent there.
        f.engine->servers().remove(0);
        f.time.advance(5500);
        QCOMPARE(f.receivedUpToMarker(0), (QList<QByteArray>{"/setteam2 11", "/setteam1 12", "/say Teams Swapped."}));
        // The swapped tab itself closes: nothing is sent anywhere and nothing breaks.
        f.engine->pipeline().processLine(0, "/swapteams");
        f.engine->servers().remove(0);
        f.time.advance(5500);
        // With its tab removed, no swap server remains and swapServer reads -1.
        QCOMPARE(f.automation->teamBalance().swapServer(), -1);
    }

    void automaticMessages()
    {
        Fixture f;
        const int s = f.addServer();
        // An empty team list connects with no players.
        QVERIFY(f.connectWithTeams(s, {}));
        Server& server = f.server(s);
        server.editSettings([&](ServerSettings& v) {
            v.AutoMsgList = {"Welcome $PLAYER_NAME", "Visit our site", "Have fun"};
        });
        // The interval and enabling are set directly on the server's own timer.
        server.autoMessageTimer().setInterval(120000);
        server.autoMessageTimer().setEnabled(true);
        f.time.advance(119999);
        QCOMPARE(f.receivedUpToMarker(s), QList<QByteArray>{});
        f.time.advance(1);
        // Each firing sends every message of the list in order as /say, with $PLAYER_NAME left
        // unexpanded.
        const QList<QByteArray> said{"/say Welcome $PLAYER_NAME", "/say Visit our site", "/say Have fun"};
        QCOMPARE(f.receivedUpToMarker(s), said);
        f.time.advance(120000);
        // The timer repeats after another 120000 ms with the same three lines.
        QCOMPARE(f.receivedUpToMarker(s), said);
    }

    void automaticMessagesOfEachServer()
    {
        Fixture f;
        const int a = f.addServer();
        const int b = f.addServer(); // never connected: its messages fail silently
        QVERIFY(f.connectWithTeams(a, {}));
        f.server(a).editSettings([&](ServerSettings& v) { v.AutoMsgList = {"from a"}; });
        f.server(b).editSettings([&](ServerSettings& v) { v.AutoMsgList = {"from b"}; });
        // Each server has its own timer; only a's message is received because b was never
        // connected.
        for (int i : {a, b}) {
            f.server(i).autoMessageTimer().setInterval(1000);
            f.server(i).autoMessageTimer().setEnabled(true);
        }
        f.time.advance(1000);
        QCOMPARE(f.receivedUpToMarker(a), QList<QByteArray>{"/say from a"});
    }
};

QTEST_GUILESS_MAIN(TestTeamBalance)
#include "tst_team_balance.moc"
