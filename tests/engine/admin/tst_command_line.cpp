/*
 * Tests the command line's submit, history, recall and name completion, plus the player actions
 * that build admin commands and pass them to it. Connected cases use EngineFixture's simulated
 * server and check what it receives after the login. Offline cases use Offline, whose one
 * unconnected server's console shows each submitted command stamped with the virtual clock. Player
 * actions get their answers from ScriptedPrompter and send through a callback that records each
 * command before submitting it, so one test checks both the command text and its console echo.
 */
#include "support/engine_fixture.h"
#include "support/scripted_prompter.h"

#include "admin/command_line.h"
#include "admin/player_actions.h"
#include "core/server_dialect.h"

#include <QSignalSpy>

using namespace morva;
using morva::test::EngineFixture;
using morva::test::ScriptedPrompter;

namespace {

// An engine without a server: every submitted command is echoed into the console.
struct Offline {
    // Members are built in declaration order, so the directory, clock and prompter must come
    // before the engine that takes them, and the engine before the command line bound to it.
    QTemporaryDir home;
    VirtualTime time;
    ScriptedPrompter prompter;
    // The same virtual clock fills both time arguments; it reads 12:00:00 until advanced, which is
    // why unadvanced echoes carry that stamp.
    Engine engine{DataDir(home.path()), time, time, prompter};
    CommandLine cmd{engine};
    // Creates the one server whose console console() reads; it is never connected, so submit
    // echoes instead of sending.
    Offline() { engine.servers().create(); }
    QList<QByteArray> console() const
    {
        QList<QByteArray> out;
        for (const auto& l : engine.servers().at(0).console().lines())
            out.append(l.text);
        return out;
    }
};

// Lines the simulator got after the login and its queries.
QList<QByteArray> afterLogin(const EngineFixture& f)
{
    // The tests wait for exactly seven lines after login before submitting, so mid(7) leaves only
    // what the submit sent; with fewer lines mid returns an empty list.
    return f.sim.receivedLines().mid(7);
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectedSubmitSendsThenRefreshes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("history");
        QTest::newRow("command") << QByteArray("/say hi") << QList<QByteArray>{"/say hi"};
        // An empty line still reaches the server, followed by the refresh line, but history stays
        // empty.
        QTest::newRow("empty line is sent, not remembered") << QByteArray() << QList<QByteArray>{};
    }
    void connectedSubmitSendsThenRefreshes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, history);
        EngineFixture f;
        const int s = f.addServer();
        QVERIFY(f.connectAndLogin(s));
        // Waiting for the seven login lines first keeps them from being counted by afterLogin.
        QTRY_COMPARE_WITH_TIMEOUT(f.sim.receivedLines().size(), 7, 5000);
        CommandLine cmd(*f.engine);
        // Only console lines added after this point are checked, so earlier login output can
        // neither satisfy nor spoil the counts.
        const qsizetype consoleBefore = f.consoleTexts(s).size();
        QVERIFY(cmd.submit(text));
        QTRY_COMPARE_WITH_TIMEOUT(afterLogin(f).size(), 2, 5000);
        // Each connected submit sends the text and then a REFRESHX line, in that order.
        QCOMPARE(afterLogin(f), (QList<QByteArray>{text, "REFRESHX"}));
        QCOMPARE(cmd.history(), history);
        // Connected, nothing is echoed locally: the server's own echo of a command is its one copy.
        const QByteArray shown = "(12:00:00) " + text;
        if (!text.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(f.consoleTexts(s).mid(consoleBefore).contains(shown), 5000);
        // Counting exactly one rules out a local echo on top of the server's; an empty line must
        // show nothing.
        QCOMPARE(f.consoleTexts(s).mid(consoleBefore).count(shown), text.isEmpty() ? 0 : 1);
    }

    void disconnectedSubmitEchoesWithTime()
    {
        Offline o;
        // 65 × 60 × 1000 ms is one hour five minutes and 7000 ms is seven seconds, so the 12:00:00
        // clock reads 13:05:07.
        o.time.advance(65 * 60 * 1000 + 7000);
        QVERIFY(o.cmd.submit("/kick 3"));
        QCOMPARE(o.console(), QList<QByteArray>{"(13:05:07) /kick 3"});
        QCOMPARE(o.cmd.history(), QList<QByteArray>{"/kick 3"});
    }

    // Trace of a, a, b, a: [a]; the second a equals the newest and is dropped with no signal; [b,
    // a]; [a, b, a]. Only three changes happen, so historyChanged fires three times, and an older
    // duplicate is kept.
    void historyIsNewestFirstWithoutRepeatingTheNewest()
    {
        Offline o;
        QSignalSpy changed(&o.cmd, &CommandLine::historyChanged);
        for (const char* t : {"a", "a", "b", "a"})
            o.cmd.submit(t);
        QCOMPARE(o.cmd.history(), (QList<QByteArray>{"a", "b", "a"}));
        QCOMPARE(changed.size(), 3);
    }

    void recall()
    {
        Offline o;
        // With no history, "//" still recalls, yielding an empty line rather than nullopt.
        QCOMPARE(o.cmd.recall("//"), std::optional<QByteArray>(QByteArray()));
        o.cmd.submit("/say one");
        o.cmd.submit("/say two");
        QCOMPARE(o.cmd.recall("//"), std::optional<QByteArray>("/say two"));
        // Only exactly "//" recalls the newest entry; a single or triple slash is not a recall and
        // gives nullopt.
        QCOMPARE(o.cmd.recall("/"), std::nullopt);
        QCOMPARE(o.cmd.recall("///"), std::nullopt);
    }

    void completion_data()
    {
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QList<QByteArray>>("texts"); // typed before each press ("" = keep the result)
        QTest::addColumn<QList<QByteArray>>("results");
        const QList<QByteArray> joeJohn{"Joe", "john"};
        // Both names start with "jo" when case is ignored; the first in the given list wins.
        QTest::newRow("first match in list order")
            << joeJohn << QList<QByteArray>{"/kick jo"} << QList<QByteArray>{"/kick Joe"};
        // The empty second text feeds back "/kick Joe"; the remembered prefix "jo" finds Joe again
        // rather than moving on.
        QTest::newRow("second press finds the same")
            << joeJohn << QList<QByteArray>{"/kick jo", ""} << QList<QByteArray>{"/kick Joe", "/kick Joe"};
        // With no space the whole text is the word, so "JO" becomes just "john", which is first in
        // this list.
        QTest::newRow("case ignored") << QList<QByteArray>{"john", "Joe"} << QList<QByteArray>{"JO"}
                                      << QList<QByteArray>{"john"};
        // The empty last word matches every name, so the list's first is taken.
        QTest::newRow("trailing space takes the first player")
            << joeJohn << QList<QByteArray>{"/kick "} << QList<QByteArray>{"/kick Joe"};
        QTest::newRow("no match leaves the text")
            << joeJohn << QList<QByteArray>{"/kick zz"} << QList<QByteArray>{"/kick zz"};
        QTest::newRow("empty line stays empty") << joeJohn << QList<QByteArray>{""} << QList<QByteArray>{""};
        // Text up to the last space ("/pm 3 ") is kept and only "b" is replaced.
        QTest::newRow("only the last word changes")
            << QList<QByteArray>{"Bob"} << QList<QByteArray>{"/pm 3 b"} << QList<QByteArray>{"/pm 3 Bob"};
    }
    void completion()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QList<QByteArray>, texts);
        QFETCH(QList<QByteArray>, results);
        Offline o;
        QByteArray text;
        for (int i = 0; i < texts.size(); ++i) {
            // Index 0 always takes its text, so an empty first entry really tests an empty line;
            // later empty entries reuse the previous result.
            if (!texts[i].isEmpty() || i == 0)
                text = texts[i];
            text = o.cmd.complete(text, names);
            QCOMPARE(text, results[i]);
        }
    }

    void completionPrefixSurvivesUntilReset()
    {
        Offline o;
        QByteArray text = o.cmd.complete("/kick jo", {"Joe", "john"});
        // The prefix is the last word as typed, kept after completion replaced it with "Joe".
        QCOMPARE(o.cmd.completionPrefix(), QByteArray("jo"));
        // The list order changed: the remembered "jo" now finds john first.
        QCOMPARE(o.cmd.complete(text, {"john", "Joe"}), QByteArray("/kick john"));
        o.cmd.resetCompletion();
        // After the reset the prefix comes from the current text again, "Joe", which john does not
        // match.
        QCOMPARE(o.cmd.complete("/kick Joe", {"john", "Joe"}), QByteArray("/kick Joe"));
        QCOMPARE(o.cmd.completionPrefix(), QByteArray("Joe"));
    }

    void playerActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<std::optional<QByteArray>>>("inputs");
        QTest::addColumn<QList<QByteArray>>("commands");
        using In = QList<std::optional<QByteArray>>;
        using Out = QList<QByteArray>;
        QTest::newRow("kick") << "kick" << In{} << Out{"/kick 3"};
        QTest::newRow("ban ip") << "banIp" << In{} << Out{"/ban 3"};
        // The minutes answer goes between the command and the address, and a kick by id follows
        // the ban.
        QTest::newRow("timed ip") << "banTimedIp" << In{QByteArray("30")} << Out{"/tempban 30 10.1.2.3", "/kick 3"};
        QTest::newRow("timed ip, empty answer")
            << "banTimedIp" << In{QByteArray()} << Out{"/tempban  10.1.2.3", "/kick 3"};
        QTest::newRow("timed ip, cancelled")
            << "banTimedIp" << In{std::nullopt} << Out{"/tempban  10.1.2.3", "/kick 3"};
        QTest::newRow("admin add") << "adminAdd" << In{} << Out{"/admip 10.1.2.3"};
        QTest::newRow("admin remove") << "adminRemove" << In{} << Out{"/unadm 10.1.2.3"};
        QTest::newRow("kill") << "kill" << In{} << Out{"/kill 3"};
        QTest::newRow("pm") << "privateMessage" << In{QByteArray("hi there")} << Out{"/pm 3 hi there"};
        // Unlike the timed ban, an empty message sends nothing at all.
        QTest::newRow("pm, empty answer sends nothing") << "privateMessage" << In{QByteArray()} << Out{};
        QTest::newRow("mute") << "mute" << In{} << Out{"/gmute 3"};
        QTest::newRow("unmute") << "unmute" << In{} << Out{"/ungmute 3"};
        // The name ban sends only a kick of the player's id in this setup.
        QTest::newRow("ban name kicks") << "banName" << In{} << Out{"/kick 3"};
    }
    void playerActions()
    {
        QFETCH(QString, action);
        QFETCH(QList<std::optional<QByteArray>>, inputs);
        QFETCH(QList<QByteArray>, commands);
        Offline o;
        o.prompter.inputs = inputs;
        QList<QByteArray> submitted;
        // The callback records every command the action builds, then submits it through the
        // offline command line so it is echoed; it returns the submit's result.
        PlayerActions acts(o.engine.prompter(), o.engine.playerChecks(), [&](const QByteArray& c) {
            submitted.append(c);
            return o.cmd.submit(c);
        });
        const PlayerActions::Player p{"3", "Major", "10.1.2.3"};
        // Maps each row's action name to the member that takes a player, so one body runs every
        // action; the contains check below keeps an unknown name from calling a null pointer.
        const QHash<QString, void (PlayerActions::*)(const PlayerActions::Player&)> table{
            {"kick", &PlayerActions::kick},
            {"banIp", &PlayerActions::banIp},
            {"banTimedIp", &PlayerActions::banTimedIp},
            {"adminAdd", &PlayerActions::adminAdd},
            {"adminRemove", &PlayerActions::adminRemove},
            {"kill", &PlayerActions::kill},
            {"privateMessage", &PlayerActions::privateMessage},
            {"mute", &PlayerActions::mute},
            {"unmute", &PlayerActions::unmute},
            {"banName", &PlayerActions::banName}};
        QVERIFY(table.contains(action));
        (acts.*table.value(action))(p);
        QCOMPARE(submitted, commands);
        QList<QByteArray> echoed;
        for (const QByteArray& c : commands)
            echoed.append("(12:00:00) " + c);
        // Nothing advances the clock, so each sent command is echoed once, in order, with the
        // 12:00:00 stamp.
        QCOMPARE(o.console(), echoed);
        if (action == "banTimedIp")
            QCOMPARE(o.prompter.asked.value(0).caption, QByteArray("Time to ban IP in minutes"));
        if (action == "privateMessage") {
            QCOMPARE(o.prompter.asked.value(0).caption, QByteArray("Private Message to Major"));
            QCOMPARE(o.prompter.asked.value(0).text, QByteArray("Message"));
        }
    }

    // What needs an address is neither offered nor sent for a bot, whose address shows as "Bot",
    // in either dialect; a timed ban is offered on OpenSoldat too (MORVA keeps it there).
    void actionsOfferedForThePlayer()
    {
        using A = PlayerActions::Action;
        const PlayerActions::Player person{"3", "Major", "10.1.2.3"}, bot{"4", "Kruger", "Bot"};
        const ServerDialect& classic = ServerDialect::classic();
        const ServerDialect& open = ServerDialect::openSoldat();
        // These need the address, so they are offered for the person in both dialects and for the
        // bot in neither.
        for (A a : {A::BanIp, A::AdminAdd, A::AdminRemove, A::CopyIp}) {
            QVERIFY(PlayerActions::offers(a, person, classic) && PlayerActions::offers(a, person, open));
            QVERIFY(!PlayerActions::offers(a, bot, classic) && !PlayerActions::offers(a, bot, open));
        }
        QVERIFY(PlayerActions::offers(A::BanTimedIp, person, classic));
        QVERIFY(PlayerActions::offers(A::BanTimedIp, person, open)); // MORVA's timed ban there
        QVERIFY(!PlayerActions::offers(A::BanTimedIp, bot, classic) &&
                !PlayerActions::offers(A::BanTimedIp, bot, open));
        // Actions by id or name need no address and are offered for the bot too.
        for (A a : {A::Kick, A::BanName, A::MoveToTeam, A::Kill, A::PrivateMessage, A::Mute, A::Unmute, A::CopyName,
                    A::History})
            QVERIFY(PlayerActions::offers(a, bot, classic) && PlayerActions::offers(a, bot, open));

        Offline o;
        // An answer is queued so that a prompt, had banTimedIp made one for the bot, would not
        // fail for lack of input; asked staying empty shows none was made.
        o.prompter.inputs = {QByteArray("30")};
        QList<QByteArray> submitted;
        PlayerActions acts(o.engine.prompter(), o.engine.playerChecks(), [&](const QByteArray& c) {
            submitted.append(c);
            return o.cmd.submit(c);
        });
        acts.banIp(bot);
        acts.banTimedIp(bot);
        acts.adminAdd(bot);
        acts.adminRemove(bot);
        QVERIFY(submitted.isEmpty());
        QVERIFY(o.prompter.asked.isEmpty());
        // Kill goes by id, so it still reaches the bot, showing the callback works here.
        acts.kill(bot);
        QCOMPARE(submitted, QList<QByteArray>{"/kill 4"});
    }

    void moveToTeamDigits()
    {
        Offline o;
        PlayerActions acts(o.engine.prompter(), o.engine.playerChecks(),
                           [&](const QByteArray& c) { return o.cmd.submit(c); });
        // Team 6 sends nothing, while 0, 1, 4 and 5 each give "/setteamN" with the player's id.
        for (int team : {0, 1, 4, 5, 6})
            acts.moveToTeam({"7", "X", "1.2.3.4"}, team);
        QCOMPARE(o.console(), (QList<QByteArray>{"(12:00:00) /setteam0 7", "(12:00:00) /setteam1 7",
                                                 "(12:00:00) /setteam4 7", "(12:00:00) /setteam5 7"}));
    }
};

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
