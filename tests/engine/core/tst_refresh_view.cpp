/*
 * Exercises RefreshView, which turns the current server's decoded refresh image and server replies
 * into table rows, summary texts and per-team texts, and sorts the rows. Most tests stage an
 * image, either with setPlayers or by editing server().image() and handing it to takeRefresh, and
 * then call showServer. The first call after init builds the list; later calls take an update path
 * that keeps matching rows and leaves some players out of the sums. Two tests run the whole path
 * over a connection to a simulated server. The rest check timeText, compare and the column-click
 * sort state directly, each on a fresh Engine made by init.
 */
#include "core/connection_manager.h"
#include "core/line_recognizer.h"
#include "core/refresh_view.h"
#include "core/virtual_time.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace morva;
using Row = RefreshView::Row;
// Declared before the tables use it: an optimised build instantiates the metatype at first use.
Q_DECLARE_METATYPE(RefreshView::Row)

namespace {

// One entry to stage: entry is the image slot and num the player number shown in the first column.
// Brace lists fill the fields in declaration order, so {1, 3, "Alice", 1, 7, 3, 40} is entry 1,
// number 3, team 1, score 7, deaths 3 and ping 40. The default IP is not all zero, so staged
// players are not shown as bots.
struct Player {
    int entry;
    quint8 num;
    QByteArray name;
    quint8 team;
    quint16 score = 0;
    quint16 deaths = 0;
    qint32 ping = 0;
    std::array<quint8, 4> ip{10, 0, 0, 1};
};

// A server image as a packet with only the given entries occupied.
void setPlayers(Server& s, const QList<Player>& players)
{
    // The first pass empties every entry (team 255, number 0, no name) and stores that, so players
    // from an earlier call do not survive. The second pass starts again from the stored image and
    // fills only the given entries.
    RefreshImage staged = s.image();
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        staged.PlayerTeam[e] = 255;
        staged.PlayerNum[e] = 0;
        staged.PlayerName[e].clear();
    }
    s.takeRefresh(staged);
    staged = s.image();
    for (const Player& p : players) {
        staged.PlayerNum[p.entry] = p.num;
        staged.PlayerName[p.entry] = p.name;
        staged.PlayerTeam[p.entry] = p.team;
        staged.PlayerScore[p.entry] = p.score;
        staged.PlayerDeaths[p.entry] = p.deaths;
        staged.PlayerPing[p.entry] = p.ping;
        staged.PlayerIP[p.entry] = p.ip;
    }
    s.takeRefresh(staged);
}

// Collects cell c of every row in the view's current order, so a whole column can be compared at
// once.
QList<QByteArray> column(const RefreshView& v, int c)
{
    QList<QByteArray> out;
    for (const Row& r : v.rows())
        out << r.cells[size_t(c)];
    return out;
}

// Cells go in column order: number, name, score, deaths, ratio, ping, team, IP. compare() works on
// these texts alone.
Row row(QByteArray num, QByteArray name, QByteArray score, QByteArray deaths, QByteArray ratio, QByteArray ping,
        QByteArray team, QByteArray ip = "1.2.3.4")
{
    return Row{{num, name, score, deaths, ratio, ping, team, ip}};
}

} // namespace

class TestRefreshView : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    VirtualTime m_vt;
    DeclinePrompter m_prompter;
    std::unique_ptr<Engine> m_engine;

    Server& server() { return m_engine->servers().at(0); }
    RefreshView& view() { return m_engine->refreshView(); }
    // Server 0 connects to the simulated server; its first packet follows the login.
    void connectTo(const soldatsim::SimServer& sim)
    {
        server().setHost("127.0.0.1");
        server().setPort(sim.port());
        server().setPassword("secret");
        m_engine->connections().connectStored(0);
    }

private Q_SLOTS:
    void init()
    {
        // Each test starts with a new Engine over the temporary data directory, with one server
        // made current. The maxPlayers reply of 16 is what makes player counts read like "3/16".
        m_engine = std::make_unique<Engine>(DataDir(m_dir.path()), m_vt, m_vt, m_prompter);
        m_engine->servers().create();
        m_engine->servers().setCurrent(0);
        ServerReply limit;
        limit.maxPlayers = "16";
        server().takeReply(limit);
    }
    void cleanup() { m_engine.reset(); }

    void buildShowsEveryListedEntry()
    {
        // Entry 6 has number 0, so it is held but not listed and gets no row; the other three rows
        // keep entry order.
        setPlayers(server(), {{1, 3, "Alice", 1, 7, 3, 40, {1, 2, 3, 4}},
                              {2, 4, "Bob", 2, 2, 0, 80},
                              {5, 9, "Carl", 1, 0, 0, 120},
                              {6, 0, "NoNumber", 1}});
        RefreshImage staged = server().image();
        staged.TeamScore = {0, 11, 12, 13, 14};
        staged.CurrentMap = "ctf_Ash";
        server().takeRefresh(staged);
        QSignalSpy spy(&view(), &RefreshView::changed);
        view().showServer(server());
        // showServer emits changed once for the whole rebuild.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(column(view(), RefreshView::ColName), (QList<QByteArray>{"Alice", "Bob", "Carl"}));
        // Alice's ratio is 7 / 3 = 2.33, and team 1 is shown as Alpha.
        QCOMPARE(view().rows()[0].cells,
                 (std::array<QByteArray, 8>{"3", "Alice", "7", "3", "2.33", "40", "Alpha", "1.2.3.4"}));
        // Bob has 2 kills and 0 deaths; with zero deaths the ratio reads 0.00 rather than
        // dividing.
        QCOMPARE(view().rows()[1].cells[RefreshView::ColRatio], QByteArray("0.00"));
        QCOMPARE(view().info().players, QByteArray("3/16"));
        QCOMPARE(view().info().map, QByteArray("ctf_Ash"));
        // Team counts come from listed rows only: Alice and Carl in team 1, Bob in team 2 and
        // nobody in team 3.
        QCOMPARE(view().teams()[1].players, QByteArray("2"));
        QCOMPARE(view().teams()[2].players, QByteArray("1"));
        QCOMPARE(view().teams()[3].players, QByteArray("0"));
        QCOMPARE(view().teams()[4].score, QByteArray("14"));
        // On this first display all three rows are summed: ping (40 + 80 + 120) / 3 = 80, and the
        // score total is 7 + 2 + 0 = 9 with a mean of 3.00.
        QCOMPARE(view().info().avgPing, QByteArray("80.00 ms"));
        QCOMPARE(view().info().totalScore, QByteArray("3.00/9"));
    }

    // Ratios and averages use the locale's decimal separator, and the list still sorts them as numbers.
    void decimalsFollowTheLocale()
    {
        // The default locale is switched so numbers use a comma. It is reset before the checks
        // because a failing QCOMPARE returns at once and would leave German set for later tests.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Ratios are 3 / 2 = 1.50, 41 / 4 = 10.25 and 0 / 0 shown as 0.00; the mean ping is (41 +
        // 40 + 0) / 3 = 27.
        setPlayers(server(), {{1, 1, "Half", 1, 3, 2, 41}, {2, 2, "Ten", 1, 41, 4, 40}, {3, 3, "Zero", 1}});
        // Descending by ratio; setSort only stores the state, and sortRows applies it once the
        // rows exist.
        view().setSort(RefreshView::ColRatio, -1);
        view().showServer(server());
        view().sortRows();
        const QList<QByteArray> ratios = column(view(), RefreshView::ColRatio);
        const QByteArray avgPing = view().info().avgPing;
        QLocale::setDefault(QLocale::system());
        QCOMPARE(ratios, (QList<QByteArray>{"10,25", "1,50", "0,00"}));
        QCOMPARE(avgPing, QByteArray("27,00 ms"));
    }

    void spectatorSummedOnlyOnFirstDisplay()
    {
        setPlayers(server(), {{1, 1, "Ann", 1, 10, 2, 50}, {2, 2, "Spec", 5, 4, 0, 150}});
        view().showServer(server());
        // Team 5 is the spectator team, so its row shows none for score, deaths and ratio.
        QCOMPARE(view().rows()[1].cells[RefreshView::ColScore], QByteArray("none"));
        QCOMPARE(view().rows()[1].cells[RefreshView::ColDeaths], QByteArray("none"));
        QCOMPARE(view().rows()[1].cells[RefreshView::ColRatio], QByteArray("none"));
        // The first display still sums both rows: ping (50 + 150) / 2 = 100, score (10 + 4) / 2 =
        // 7 of 14, and deaths (2 + 0) / 2 = 1 of 2.
        QCOMPARE(view().info().avgPing, QByteArray("100.00 ms"));
        QCOMPARE(view().info().totalScore, QByteArray("7.00/14"));
        QCOMPARE(view().info().totalDeaths, QByteArray("1.00/2"));
        QCOMPARE(view().info().spectators, QByteArray("1"));
        QCOMPARE(view().teams()[1].players, QByteArray("1"));

        view().showServer(server()); // update path
        QCOMPARE(view().rows().size(), 2);
        QCOMPARE(view().rows()[1].cells[RefreshView::ColScore], QByteArray("none"));
        // On the update path the spectator is left out, so only Ann's ping 50, score 10 and deaths
        // 2 remain.
        QCOMPARE(view().info().avgPing, QByteArray("50.00 ms"));
        QCOMPARE(view().info().totalScore, QByteArray("10.00/10"));
        QCOMPARE(view().info().totalDeaths, QByteArray("2.00/2"));
        QCOMPARE(view().info().spectators, QByteArray("1"));
        // The spectator count is also written to the server's status.
        QCOMPARE(server().status().Spectators, quint8(1));
    }

    void botCountedOnEveryDisplay()
    {
        // The all-zero IP marks Boogie Man as a bot. The loop shows that the first display and the
        // update path give the same bot count, unlike the spectator sums.
        setPlayers(server(), {{1, 1, "Boogie Man", 2, 1, 1, 0, {0, 0, 0, 0}}, {2, 2, "Human", 1}});
        for (int display = 0; display < 2; ++display) {
            view().showServer(server());
            QCOMPARE(view().rows()[0].cells[RefreshView::ColIP], QByteArray("Bot"));
            QCOMPARE(view().rows()[1].cells[RefreshView::ColIP], QByteArray("10.0.0.1"));
            QCOMPARE(view().info().bots, QByteArray("1"));
            QCOMPARE(server().status().Bots, quint8(1));
        }
    }

    void updateInPlaceLeaverAndRename()
    {
        // In the second image Leaver's entry is empty, entry 3 keeps number 3 but is renamed, and
        // Stay moves to team 3 with new figures.
        setPlayers(server(), {{1, 1, "Stay", 1, 1, 1, 10}, {2, 2, "Leaver", 2}, {3, 3, "Old", 2, 5, 0, 30}});
        view().showServer(server());
        setPlayers(server(), {{1, 1, "Stay", 3, 8, 2, 70}, {3, 3, "New", 2, 5, 0, 30}});
        view().showServer(server());
        QCOMPARE(column(view(), RefreshView::ColName), (QList<QByteArray>{"Stay", "New"}));
        // 8 kills over 2 deaths gives 4.00, and team 3 is shown as Charlie.
        QCOMPARE(view().rows()[0].cells,
                 (std::array<QByteArray, 8>{"1", "Stay", "8", "2", "4.00", "70", "Charlie", "10.0.0.1"}));
        // The renamed player is a newcomer this time: only "Stay" is summed.
        QCOMPARE(view().info().avgPing, QByteArray("70.00 ms"));
        // With only Stay summed, the total and its mean are both 8, yet the player count still
        // includes both rows.
        QCOMPARE(view().info().totalScore, QByteArray("8.00/8"));
        QCOMPARE(view().info().players, QByteArray("2/16"));
        // Team counts include the renamed row in team 2.
        QCOMPARE(view().teams()[3].players, QByteArray("1"));
        QCOMPARE(view().teams()[2].players, QByteArray("1"));
    }

    void lineFeedsLeaveTheName()
    {
        setPlayers(server(), {{1, 1, "Ev\nil", 1}});
        view().showServer(server());
        // The row shows the name with its line feed removed.
        QCOMPARE(view().rows()[0].cells[RefreshView::ColName], QByteArray("Evil"));
        view().showServer(server()); // the same player is found again despite the raw line feed
        QCOMPARE(view().rows().size(), 1);
    }

    void noPlayersGiveZeroAverages()
    {
        // This runs twice: the first pass builds from an empty list, and the second updates from
        // the one-player list shown at the end of the first. Both must give 0.00 averages with no
        // rows, not a division by zero.
        for (int display = 0; display < 2; ++display) {
            setPlayers(server(), {});
            view().showServer(server());
            QCOMPARE(view().info().avgPing, QByteArray("0.00 ms"));
            QCOMPARE(view().info().totalScore, QByteArray("0.00/0"));
            QCOMPARE(view().info().totalDeaths, QByteArray("0.00/0"));
            QCOMPARE(view().info().players, QByteArray("0/16"));
            setPlayers(server(), {{1, 1, "Someone", 1}}); // next round takes the update path
            view().showServer(server());
        }
    }

    void timeText_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QByteArray>("text");
        // timeText counts 60 ticks per second, drops leftover ticks and prints at least two digits
        // for minutes and seconds. For example, 3659 ticks is 60 s with 59 ticks cut, giving
        // 01:00, and 6000000 ticks is 100000 s, giving 1666 minutes 40 seconds, so minutes are not
        // capped at 99.
        QTest::newRow("ten minutes") << 36000 << QByteArray("10:00");
        QTest::newRow("seconds cut") << 3659 << QByteArray("01:00");
        QTest::newRow("zero") << 0 << QByteArray("00:00");
        QTest::newRow("one second") << 60 << QByteArray("00:01");
        QTest::newRow("over 99 minutes") << 6000000 << QByteArray("1666:40");
    }
    void timeText()
    {
        QFETCH(int, ticks);
        QFETCH(QByteArray, text);
        QCOMPARE(RefreshView::timeText(ticks), text);
    }

    void countdownCountsTheCurrentServer()
    {
        RefreshImage staged = server().image();
        staged.TimeLimitTicks = 36000;
        staged.TimeLeftTicks = 3659;
        server().takeRefresh(staged);
        view().showServer(server());
        QCOMPARE(view().info().timeLimit, QByteArray("10:00"));
        QCOMPARE(view().info().timeLeft, QByteArray("01:00"));
        // countdownTick takes one second (60 ticks) off the current server's stored image: 3659
        // becomes 3599, shown as 00:59.
        view().countdownTick();
        QCOMPARE(server().image().TimeLeftTicks, 3599);
        QCOMPARE(view().info().timeLeft, QByteArray("00:59"));
        staged = server().image();
        staged.TimeLeftTicks = 59;
        server().takeRefresh(staged);
        // With 59 ticks left, less than a second, the stored value stays 59 and the text reads
        // 00:00.
        view().countdownTick();
        QCOMPARE(server().image().TimeLeftTicks, 59);
        QCOMPARE(view().info().timeLeft, QByteArray("00:00"));
    }

    void gameTypeSetsModeAndTeamItems()
    {
        RefreshImage staged = server().image();
        // Game type 2 is Teammatch and turns team mode on; type 0 is Deathmatch and turns it off.
        staged.GameType = 2;
        server().takeRefresh(staged);
        view().showServer(server());
        QCOMPARE(view().info().mode, QByteArray("Teammatch"));
        QVERIFY(view().teamMode());
        staged = server().image();
        staged.GameType = 0;
        server().takeRefresh(staged);
        view().showServer(server());
        QCOMPARE(view().info().mode, QByteArray("Deathmatch"));
        QVERIFY(!view().teamMode());
        staged = server().image();
        staged.GameType = 3;
        server().takeRefresh(staged);
        view().showServer(server());
        staged = server().image();
        // Type 7 has no label, so the Capture the Flag label from type 3 stays while team mode
        // goes off.
        staged.GameType = 7;
        server().takeRefresh(staged);
        view().showServer(server());
        QCOMPARE(view().info().mode, QByteArray("Capture the Flag")); // the label stays
        QVERIFY(!view().teamMode());
    }

    void infoTextsFromTheServer()
    {
        RefreshImage staged = server().image();
        staged.ScoreLimit = 30;
        server().takeRefresh(staged);
        ServerReply replies;
        replies.bonus = "few";
        replies.friendlyFire = "on";
        replies.votingPercent = 70;
        // The respawn text is respawn, then " - ", then max respawn, with the replies' trailing
        // spaces kept: "5 " + " - " + "10 " gives "5  - 10 ".
        replies.respawn = "5 ";
        replies.maxRespawn = "10 ";
        server().takeReply(replies);
        view().showServer(server());
        QCOMPARE(view().info().scoreLimit, QByteArray("30"));
        QCOMPARE(view().info().bonus, QByteArray("few"));
        QCOMPARE(view().info().friendlyFire, QByteArray("on"));
        QCOMPARE(view().info().voting, QByteArray("70"));
        QCOMPARE(view().info().respawn, QByteArray("5  - 10 "));
    }

    void autoSortSortsByScoreAfterUpdates()
    {
        // With AutoSort on, the first display keeps entry order; the update then sorts by score,
        // descending, and records that as the sort state.
        m_engine->config().AutoSort = true;
        setPlayers(server(), {{1, 1, "Low", 1, 1}, {2, 2, "High", 1, 9}});
        view().showServer(server());
        QCOMPARE(column(view(), RefreshView::ColName), (QList<QByteArray>{"Low", "High"}));
        view().showServer(server());
        QCOMPARE(column(view(), RefreshView::ColName), (QList<QByteArray>{"High", "Low"}));
        QCOMPARE(view().sortColumn(), int(RefreshView::ColScore));
        QCOMPARE(view().sortDirection(), -1);
    }

    void showRefreshNeedsAConnection()
    {
        // The server was never connected, so showRefresh emits nothing, adds no rows and leaves
        // average ping as "?".
        setPlayers(server(), {{1, 1, "Ann", 1}});
        QSignalSpy spy(&view(), &RefreshView::changed);
        view().showRefresh();
        QCOMPARE(spy.count(), 0);
        QVERIFY(view().rows().isEmpty());
        QCOMPARE(view().info().avgPing, QByteArray("?"));
    }

    void clearForDisconnectedKeepsTheExtraLabels()
    {
        // The all-zero IP makes this player a bot, so bots reads 1 before the clear.
        setPlayers(server(), {{1, 1, "Bot", 1, 0, 0, 0, {0, 0, 0, 0}}});
        RefreshImage staged = server().image();
        staged.CurrentMap = "Ash";
        server().takeRefresh(staged);
        ServerReply bonus;
        bonus.bonus = "lots";
        server().takeReply(bonus);
        view().showServer(server());
        // After clearing, the averages read "?" and the server-derived and team texts are empty,
        // but the bot count and bonus text stay; clearPlayers then empties the rows.
        view().clearForDisconnected();
        view().clearPlayers();
        const RefreshView::Info& i = view().info();
        QCOMPARE(i.avgPing, QByteArray("?"));
        QCOMPARE(i.totalScore, QByteArray("?"));
        QCOMPARE(i.totalDeaths, QByteArray("?"));
        QVERIFY(i.map.isEmpty() && i.mode.isEmpty() && i.scoreLimit.isEmpty() && i.timeLimit.isEmpty() &&
                i.timeLeft.isEmpty() && i.players.isEmpty());
        QVERIFY(view().teams()[1].score.isEmpty() && view().teams()[1].players.isEmpty());
        QCOMPARE(i.bots, QByteArray("1"));
        QCOMPARE(i.bonus, QByteArray("lots"));
        QVERIFY(view().rows().isEmpty());
    }

    // The whole path: packets from a server are cleaned, shown and updated for the current server.
    void packetsFromAServerReachTheView()
    {
        soldatsim::SimServer sim("secret");
        QVERIFY(sim.listen());
        // The three players are the name with a line feed, one who later leaves and a team 5
        // spectator.
        sim.addPlayer({"Ev\nil", 1, 4, 2, 30, 3, {7, 7, 7, 7}}, 1);
        sim.addPlayer({"Leaver", 2, 0, 0, 60, 4}, 2);
        sim.addPlayer({"Watcher", 5, 0, 0, 90, 6}, 5);
        connectTo(sim);
        // The first packet only arrives after the login, so the check polls for up to five
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(view().rows().size(), 3, 5000);
        QCOMPARE(column(view(), RefreshView::ColName), (QList<QByteArray>{"Evil", "Leaver", "Watcher"}));
        QCOMPARE(view().info().players, QByteArray("3/16"));
        QCOMPARE(view().info().mode, QByteArray("Capture the Flag"));
        QVERIFY(view().teamMode());
        bool alerted = false;
        // The line feed in a player's name leads to a console alert naming that player's address,
        // 7.7.7.7.
        for (const ConsoleLine& l : server().console().lines())
            alerted = alerted || l.text == "Hacker alert! IP: 7.7.7.7";
        QVERIFY(alerted);

        // Leaver was added with number 4. REFRESHX asks the server for a new packet, which the
        // view takes on the update path.
        QVERIFY(sim.removePlayer(4));
        QSignalSpy spy(&view(), &RefreshView::changed);
        QVERIFY(m_engine->sendToServer(0, "REFRESHX"));
        QTRY_VERIFY_WITH_TIMEOUT(view().rows().size() == 2, 5000);
        QCOMPARE(column(view(), RefreshView::ColName), (QList<QByteArray>{"Evil", "Watcher"}));
        QCOMPARE(view().info().avgPing, QByteArray("30.00 ms")); // the spectator is left out now
        QVERIFY(!spy.isEmpty());
    }

    // Whoever changes the current server (a tab click, an alert, the headless runner), the view shows
    // that server: another tab's players never stay in the list.
    void viewFollowsTheCurrentServer()
    {
        soldatsim::SimServer sim("secret");
        QVERIFY(sim.listen());
        sim.addPlayer({"Ann", 1, 4, 2, 30, 3}, 1);
        connectTo(sim);
        QTRY_COMPARE_WITH_TIMEOUT(view().rows().size(), 1, 5000);
        // Making another server current empties the rows and resets the average and map at once,
        // with no packet involved.
        const int other = m_engine->servers().create();
        m_engine->servers().setCurrent(other);
        QVERIFY(view().rows().isEmpty());
        QCOMPARE(view().info().avgPing, QByteArray("?"));
        QVERIFY(view().info().map.isEmpty());
        // Switching back shows Ann immediately, from what server 0 already holds, without waiting
        // for a new packet.
        m_engine->servers().setCurrent(0);
        QCOMPARE(column(view(), RefreshView::ColName), QList<QByteArray>{"Ann"});
        QCOMPARE(view().info().players, QByteArray("1/16"));
    }

    void compare_data()
    {
        QTest::addColumn<Row>("a");
        QTest::addColumn<Row>("b");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("expected"); // sign

        const Row s10 = row("1", "a", "10", "1", "10.00", "50", "Alpha");
        const Row s5 = row("2", "b", "5", "1", "5.00", "50", "Alpha");
        const Row d3 = row("1", "a", "6", "3", "2.00", "50", "Alpha");
        const Row d5 = row("2", "b", "6", "5", "1.20", "50", "Alpha");
        const Row p20 = row("3", "c", "4", "2", "2.00", "20", "Bravo");
        const Row p100 = row("12", "d", "4", "2", "2.00", "100", "Alpha");
        const Row spect = row("4", "s", "none", "none", "none", "10", "Spectator");
        const Row spec2 = row("5", "t", "none", "none", "none", "90", "Spectator");

        // In a descending score sort the higher score comes first. On a score tie fewer deaths
        // come first in either direction, so d3 comes before d5.
        QTest::newRow("score desc") << s10 << s5 << 2 << -1 << -1;
        QTest::newRow("score asc") << s10 << s5 << 2 << 1 << 1;
        QTest::newRow("score tie desc: fewer deaths first") << d3 << d5 << 2 << -1 << -1;
        QTest::newRow("score tie asc: fewer deaths first") << d3 << d5 << 2 << 1 << -1;
        // A tie on deaths falls back to ratio in ascending order, so 1.50 comes before 2.00 even
        // though the column is sorted descending.
        QTest::newRow("deaths tie: ratio ascending")
            << p20 << row("9", "x", "3", "2", "1.50", "1", "Alpha") << 3 << -1 << 1;
        // A ratio tie falls back to ping compared as a number, lower first, so 20 comes before 100
        // even when descending.
        QTest::newRow("ratio tie: ping as number") << p20 << p100 << 4 << -1 << -1;
        QTest::newRow("ratio equal and ping equal") << p20 << p20 << 4 << 1 << 0;
        // The ping column itself compares as text, so "100" sorts before "20" in ascending order.
        QTest::newRow("ping as text asc") << p100 << p20 << 5 << 1 << -1;
        QTest::newRow("ping as text desc") << p100 << p20 << 5 << -1 << 1;
        // The number column compares as numbers, so 3 comes before 12.
        QTest::newRow("number as number asc") << p20 << p100 << 0 << 1 << -1;
        QTest::newRow("number desc") << p20 << p100 << 0 << -1 << 1;
        // Names fold case only for A to Z, so ALICE equals alice while the two high bytes compare
        // by value. A shorter prefix sorts first.
        QTest::newRow("name ignores case") << row("1", "ALICE", "0", "0", "0.00", "0", "Alpha")
                                           << row("2", "alice", "0", "0", "0.00", "0", "Alpha") << 1 << 1 << 0;
        QTest::newRow("name asc") << row("1", "alice", "0", "0", "0.00", "0", "Alpha")
                                  << row("2", "Bob", "0", "0", "0.00", "0", "Alpha") << 1 << 1 << -1;
        QTest::newRow("name desc") << row("1", "alice", "0", "0", "0.00", "0", "Alpha")
                                   << row("2", "Bob", "0", "0", "0.00", "0", "Alpha") << 1 << -1 << 1;
        QTest::newRow("only A-Z fold") << row("1", "\xC4", "0", "0", "0.00", "0", "Alpha")
                                       << row("2", "\xE4", "0", "0", "0.00", "0", "Alpha") << 1 << 1 << -1;
        QTest::newRow("prefix first") << row("1", "Al", "0", "0", "0.00", "0", "Alpha")
                                      << row("2", "al2", "0", "0", "0.00", "0", "Alpha") << 1 << 1 << -1;
        QTest::newRow("team as text") << s10 << p20 << 6 << 1 << -1;
        QTest::newRow("ip as text") << row("1", "a", "0", "0", "0.00", "0", "Alpha", "10.0.0.2")
                                    << row("2", "b", "0", "0", "0.00", "0", "Alpha", "9.0.0.1") << 7 << 1 << -1;
        // For every column and both directions, a spectator row sorts after any player, and two
        // spectators compare equal.
        for (int c = 0; c < RefreshView::ColumnCount; ++c)
            for (int dir : {-1, 1}) {
                const QByteArray tag = "col " + QByteArray::number(c) + " dir " + QByteArray::number(dir);
                QTest::newRow(tag + " spectator last") << spect << p20 << c << dir << 1;
                QTest::newRow(tag + " player first") << p100 << spect << c << dir << -1;
                QTest::newRow(tag + " two spectators") << spect << spec2 << c << dir << 0;
            }
    }
    void compare()
    {
        QFETCH(Row, a);
        QFETCH(Row, b);
        QFETCH(int, column);
        QFETCH(int, direction);
        QFETCH(int, expected);
        const int r = RefreshView::compare(a, b, column, direction);
        // Only the sign of compare's result is checked, mapped to -1, 0 or 1.
        QCOMPARE((r > 0) - (r < 0), expected);
    }

    void columnClicks()
    {
        // The initial sort state is column 0, descending.
        QCOMPARE(view().sortColumn(), 0);
        QCOMPARE(view().sortDirection(), -1);
        setPlayers(server(), {{1, 1, "Mid", 1, 5, 5},
                              {2, 2, "Spec", 5},
                              {3, 3, "Top", 1, 9, 1},
                              {4, 4, "TieFewDeaths", 1, 5, 3},
                              {5, 5, "Low", 2, 1, 0}});
        view().showServer(server());
        QSignalSpy spy(&view(), &RefreshView::changed);

        // Clicking a new column keeps the current direction. Score descending gives Top (9), then
        // the two 5-score players with fewer deaths (3) first, then Low; Spec stays last.
        view().columnClicked(RefreshView::ColScore);
        QCOMPARE(view().sortDirection(), -1);
        QCOMPARE(column(view(), RefreshView::ColName),
                 (QList<QByteArray>{"Top", "TieFewDeaths", "Mid", "Low", "Spec"}));
        // A second click on the same column flips the sort to ascending; the score tie still puts
        // fewer deaths first.
        view().columnClicked(RefreshView::ColScore);
        QCOMPARE(view().sortDirection(), 1);
        QCOMPARE(column(view(), RefreshView::ColName),
                 (QList<QByteArray>{"Low", "TieFewDeaths", "Mid", "Top", "Spec"}));
        // Changing column keeps ascending order, so deaths run 0, 1, 3, 5.
        view().columnClicked(RefreshView::ColDeaths);
        QCOMPARE(view().sortColumn(), int(RefreshView::ColDeaths));
        QCOMPARE(view().sortDirection(), 1);
        QCOMPARE(column(view(), RefreshView::ColName),
                 (QList<QByteArray>{"Low", "Top", "TieFewDeaths", "Mid", "Spec"}));
        // Each of the three clicks sorted and emitted changed once.
        QCOMPARE(spy.count(), 3);

        // Setting the state alone does not sort; sortRows() does and tells the views.
        view().setSort(RefreshView::ColNum, 1);
        QCOMPARE(column(view(), RefreshView::ColName).first(), QByteArray("Low"));
        // Ascending by number gives Mid 1, Top 3, TieFewDeaths 4 and Low 5, with Spec (number 2)
        // still last.
        view().sortRows();
        QCOMPARE(column(view(), RefreshView::ColName),
                 (QList<QByteArray>{"Mid", "Top", "TieFewDeaths", "Low", "Spec"}));
        QCOMPARE(spy.count(), 4);
    }
};

QTEST_GUILESS_MAIN(TestRefreshView)
#include "tst_refresh_view.moc"
