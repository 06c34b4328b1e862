/*
 * Tests the script runner end to end on an AutomationFixture. Scripts are written under the
 * fixture's home, run through the engine's runScript or its line pipeline, and judged by the
 * server console, the log files, a FakeChannel and signal spies. The cases cover the built-in
 * variables and how event names pair with values, how script files are read and re-read after
 * edits, and statements: write, if, HIDE, ADMINmsg, IRCmsg, KILL, WRITEFILE, CLEAR and server
 * commands. They also check that chat stays a value, that /load stays inside the data directory,
 * and that Automation and Engine can be destroyed in either order. The fixture clock reads
 * 12:00:00 unless a case advances it.
 */
#include "automation_fixture.h"

#include "automation/admin_alert.h"
#include "automation/event_runner.h"
#include "support/fake_seams.h"

#include <QSignalSpy>

using namespace morva;

namespace {

using Fixture = morva::test::AutomationFixture;
using morva::test::FakeChannel;

// A server holding one listed player, so chat lines raise OnPlayerSpeak.
void seatPlayer(Server& s, const QByteArray& name)
{
    // Works on a copy of the current image, then hands it back through takeRefresh, as a refresh
    // from the server would.
    RefreshImage image = s.image();
    // Only entry 1 is filled. Team 255 marks entries 2 up to Entries as empty, so Bob, number 3,
    // is the only listed player.
    image.PlayerName[1] = name;
    image.PlayerTeam[1] = 1;
    image.PlayerNum[1] = 3;
    for (int e = 2; e <= RefreshImage::Entries; ++e)
        image.PlayerTeam[e] = 255;
    s.takeRefresh(image);
}

} // namespace

class TestEvents : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void builtInVariables()
    {
        Fixture f;
        f.addServer();
        const int s = f.addServer();
        Server& server = f.server(s);
        // Alpha 4, Bravo 1, Delta 2 players, as the team counts after a packet's "OnRefresh" say.
        RefreshImage image = server.image();
        // Entries 1 to 7 get teams 1,1,1,1,2,4,4 and every later entry gets 255. Counted per team
        // this gives 4 for team 1, 1 for team 2, 0 for team 3 and 2 for team 4, which is the
        // 4|1|0|2 expected below.
        const quint8 teams[] = {1, 1, 1, 1, 2, 4, 4};
        for (int e = 1; e <= RefreshImage::Entries; ++e)
            image.PlayerTeam[e] = e <= 7 ? teams[e - 1] : 255;
        // Index 0 is not printed: indexes 1 to 4 give the ALPHA to DELTA scores 7, 3, 0 and 1.
        image.TeamScore = {0, 7, 3, 0, 1};
        image.MaxPlayers = 24;
        image.NextMap = "ctf_Run";
        image.CurrentMap = "ctf_Ash";
        server.takeRefresh(image);
        // The image is fed in directly, so the team counts that the $..._PLAYERS variables read
        // are computed here by hand.
        server.countTeams();
        f.engine->config().IRC.Prefix = "!";
        FakeChannel channel;
        f.engine->setChannel(&channel);
        // 3723000 ms is 1 h 2 min 3 s past the fixture's 12:00:00.
        f.time.advance(3723000); // 13:02:03
        f.script("script/all.txt",
                 {"write $VERSION|$CLOCK|$SERVER_NAME|$SERVER_NUM|$PREFIX|$BOTNICK|$SERVER_COUNT|$ALPHA_PLAYERS|"
                  "$BRAVO_PLAYERS|$CHARLIE_PLAYERS|$DELTA_PLAYERS|$MAXPLAYERS|$ALPHA_SCORE|$BRAVO_SCORE|"
                  "$CHARLIE_SCORE|$DELTA_SCORE|$NEXTMAP|$MAP"});
        // The backslash path finds the file written with a forward slash. The second server gives
        // SERVER_NUM 2 and SERVER_COUNT 2, and write prefixes its line with the clock.
        f.engine->runScript("script\\all.txt", s);
        QCOMPARE(f.consoleTexts(s), QList<QByteArray>{"(13:02:03) MORVA version 1.2.7(Build 14)|13:02:03|Server2|2|!|"
                                                      "Morva|2|4|1|0|2|24|7|3|0|1|ctf_Run|ctf_Ash"});

        // Without a channel seam the bot nick is empty; the event variables come first.
        f.engine->setChannel(nullptr);
        QList<QByteArray> names;
        QList<QByteArray> values;
        // The names come back as one event variable followed by 18 built-ins, 19 in all, with $MAP
        // last.
        f.automation->runner().buildTable({"$A"}, {"1"}, s, names, values);
        QCOMPARE(names.size(), 19);
        QCOMPARE(names.first(), QByteArray("$A"));
        QCOMPARE(names.at(1), QByteArray("$VERSION"));
        QCOMPARE(names.last(), QByteArray("$MAP"));
        QCOMPARE(values.at(names.indexOf("$BOTNICK")), QByteArray());
    }

    void eventVariablePairing_data()
    {
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QList<QByteArray>>("values");
        QTest::addColumn<QList<QByteArray>>("expectedNames");
        QTest::addColumn<QList<QByteArray>>("expectedValues");
        // The \x02 bytes are stripped from the value, and $SENDER_NAME still pairs with "Bob".
        QTest::newRow("separator removed, later variables keep their place")
            << QList<QByteArray>{"$MESSAGE", "$SENDER_NAME"} << QList<QByteArray>{"\x02hi\x02 there", "Bob"}
            << QList<QByteArray>{"$MESSAGE", "$SENDER_NAME"} << QList<QByteArray>{"hi there", "Bob"};
        QTest::newRow("missing value is empty") << QList<QByteArray>{"$A", "$B"} << QList<QByteArray>{"1"}
                                                << QList<QByteArray>{"$A", "$B"} << QList<QByteArray>{"1", ""};
        QTest::newRow("surplus value dropped") << QList<QByteArray>{"$A"} << QList<QByteArray>{"1", "2"}
                                               << QList<QByteArray>{"$A"} << QList<QByteArray>{"1"};
        // "  $A" becomes "$A" and "   " becomes " ", so one character is kept. The second pair
        // keeps all of its leading spaces.
        QTest::newRow("leading spaces of the first pair only, keeping one character")
            << QList<QByteArray>{"  $A", " $B"} << QList<QByteArray>{"   ", "  x"} << QList<QByteArray>{"$A", " $B"}
            << QList<QByteArray>{" ", "  x"};
    }

    void eventVariablePairing()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QList<QByteArray>, values);
        QFETCH(QList<QByteArray>, expectedNames);
        QFETCH(QList<QByteArray>, expectedValues);
        Fixture f;
        f.addServer();
        QList<QByteArray> n;
        QList<QByteArray> v;
        f.automation->runner().buildTable(names, values, 0, n, v);
        QCOMPARE(n.mid(0, expectedNames.size()), expectedNames);
        QCOMPARE(v.mid(0, expectedValues.size()), expectedValues);
        // Whatever the pairing, the 18 built-in variables always follow the event's names.
        QCOMPARE(n.size(), expectedNames.size() + 18);
    }

    void scriptFileReading()
    {
        Fixture f;
        const int s = f.addServer();
        // CRLF, LF and a lone CR all end lines. Blank and whitespace-only lines, "***", "?$?" and
        // the tab-led line give no output, and " write x  " writes just x.
        f.writeFile("script/lines.txt",
                    "***\r\n?$?\r\n write x  \r\n\r\n\twrite tab\r\n   \r\nwrite y\nwrite z\rwrite w");
        f.engine->runScript("script\\lines.txt", s);
        QCOMPARE(f.consoleTexts(s),
                 (QList<QByteArray>{"(12:00:00) x", "(12:00:00) y", "(12:00:00) z", "(12:00:00) w"}));

        // An edit counts from the next run, even one that keeps the file's size.
        f.server(s).console().clear();
        // "write a" and "write b" have the same size, so the change must be noticed by something
        // other than the length.
        f.writeFile("script/lines.txt", "write a");
        f.engine->runScript("script\\lines.txt", s);
        f.writeFile("script/lines.txt", "write b");
        f.engine->runScript("script\\lines.txt", s);
        QCOMPARE(f.consoleTexts(s), (QList<QByteArray>{"(12:00:00) a", "(12:00:00) b"}));

        // A file older than the file system's time steps is read once and then judged by its stamp;
        // an edit that puts the old modification time back still counts.
        const QString path = f.home.filePath(QStringLiteral("script/lines.txt"));
        // The age helper sets the modification time back an hour, so the stamp alone would show no
        // change between the two edits.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
        auto age = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadWrite) && file.setFileTime(old, QFileDevice::FileModificationTime);
        };
        f.server(s).console().clear();
        f.writeFile("script/lines.txt", "write c");
        QVERIFY(age());
        f.engine->runScript("script\\lines.txt", s);
        // Run twice on an unchanged old file, it prints c both times.
        f.engine->runScript("script\\lines.txt", s);
        f.writeFile("script/lines.txt", "write d");
        QVERIFY(age());
        // The edit to d kept the same old stamp, yet the new text runs.
        f.engine->runScript("script\\lines.txt", s);
        QCOMPARE(f.consoleTexts(s), (QList<QByteArray>{"(12:00:00) c", "(12:00:00) c", "(12:00:00) d"}));
        // Puts the first test content back for the separator checks that follow.
        f.writeFile("script/lines.txt",
                    "***\r\n?$?\r\n write x  \r\n\r\n\twrite tab\r\n   \r\nwrite y\nwrite z\rwrite w");

        // Both separators resolve in the data directory; missing files and empty names run nothing.
        f.server(s).console().clear();
        f.engine->runScript("script/lines.txt", s);
        // The forward-slash path runs the same four writes.
        QCOMPARE(f.consoleTexts(s).size(), 4);
        f.server(s).console().clear();
        f.engine->runScript("script\\missing.txt", s);
        f.engine->runScript("", s);
        // A missing file, an empty name and the name of a directory each run nothing and raise no
        // error line.
        f.engine->runScript("script", s);
        QVERIFY(f.consoleTexts(s).isEmpty());
    }

    void errorsEndTheRunAndConditionsReset()
    {
        Fixture f;
        const int s = f.addServer();
        // "/say" on a server that is not connected fails and ends the run, so "write after" never
        // prints.
        f.script("a.txt", {"write before", "/say not connected", "write after"});
        // The if is false and never closed. The "next run" line proves the condition is reset
        // before c.txt runs.
        f.script("b.txt", {"if $SERVER_NAME = nope", "write skipped"});
        f.script("c.txt", {"write next run"});
        f.engine->runScript("a.txt", s);
        f.engine->runScript("b.txt", s);
        f.engine->runScript("c.txt", s);
        QCOMPARE(f.consoleTexts(s), (QList<QByteArray>{"(12:00:00) before", "(12:00:00) next run"}));
    }

    void hideStatementsFromOnData()
    {
        Fixture f;
        const int s = f.addServer();
        // HIDE keeps a matching line out of the console but still logs it. HIDE LOG does the
        // reverse.
        f.script("OnData.txt", {"if $DATA = secret*", "HIDE", "endif", "if $DATA = quiet*", "HIDE LOG", "endif"});
        f.engine->pipeline().processLine(s, "secret line");
        f.engine->pipeline().processLine(s, "quiet line");
        f.engine->pipeline().processLine(s, "plain line");
        QCOMPARE(f.consoleTexts(s), (QList<QByteArray>{"(12:00:00) quiet line", "(12:00:00) plain line"}));
        QCOMPARE(f.logLines("Server1"), (QList<QByteArray>{"(12:00:00) secret line", "(12:00:00) plain line"}));
        // After each hidden line the show and log flags are back to true, so the next line is
        // shown and logged again.
        QVERIFY(f.engine->ShowNextLine);
        QVERIFY(f.engine->LogNextLine);
    }

    void chatStaysAValue_data()
    {
        QTest::addColumn<QByteArray>("chat");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("server command") << QByteArray("/kick 3") << QByteArray("/kick 3");
        // A $ in chat becomes &, so the player's text is never expanded as a variable.
        QTest::newRow("variable name") << QByteArray("$SERVER_NAME") << QByteArray("&SERVER_NAME");
        QTest::newRow("if") << QByteArray("IF x") << QByteArray("IF x");
        QTest::newRow("dollar") << QByteArray("I have $5") << QByteArray("I have &5");
        QTest::newRow("write") << QByteArray("write hacked") << QByteArray("write hacked");
    }

    void chatStaysAValue()
    {
        QFETCH(QByteArray, chat);
        QFETCH(QByteArray, message);
        Fixture f;
        const int s = f.addServer();
        seatPlayer(f.server(s), "Bob");
        // "$MESSAGE" alone must be ignored: as a command it would fail on the closed server and end the run.
        f.script("OnPlayerSpeak.txt", {"$MESSAGE", "write <$MESSAGE> from $PLAYER_NAME #$PLAYER_NUM"});
        f.engine->pipeline().processLine(s, "[Bob] " + chat);
        // The script's write comes before the chat line itself in the console.
        QCOMPARE(f.consoleTexts(s),
                 (QList<QByteArray>{"(12:00:00) <" + message + "> from Bob #3", "(12:00:00) [Bob] " + chat}));
    }

    void loadEcho()
    {
        Fixture f;
        const int s = f.addServer();
        f.script("script/ctf.txt", {"write loaded on $SERVER_NAME $DATA"});
        f.script("x.txt", {"write escaped"});
        // "/load ctf" runs script/ctf.txt, where $DATA stays literal. The two ".." forms, with
        // either separator, must not reach x.txt outside the script directory.
        f.engine->pipeline().processLine(s, "/load ctf");
        f.engine->pipeline().processLine(s, "/load ..\\x");
        f.engine->pipeline().processLine(s, "/load ../x");
        QCOMPARE(f.consoleTexts(s).count("(12:00:00) loaded on Server1 $DATA"), 1);
        QVERIFY(!f.consoleTexts(s).contains("(12:00:00) escaped"));
    }

    void adminAlert()
    {
        Fixture f;
        f.addServer();
        const int s = f.addServer();
        // currentRequested asks the UI to show the server whose script called for an admin.
        QSignalSpy select(&f.engine->servers(), &ServerTable::currentRequested);
        QSignalSpy raised(&f.automation->adminAlert(), &AdminAlert::alertRaised);
        f.script("alert.txt", {"ADMINmsg $SERVER_NAME needs an admin"});
        f.engine->runScript("alert.txt", s);
        QCOMPARE(select.size(), 1);
        QCOMPARE(select.at(0).at(0).toInt(), s);
        QCOMPARE(raised.size(), 1);
        QCOMPARE(raised.at(0).at(0).toByteArray(), QByteArray("Admin request from Server2"));
        // The current server is not selected again.
        f.engine->runScript("alert.txt", 0);
        QCOMPARE(select.size(), 1);
        QCOMPARE(f.automation->adminAlert().title(), QByteArray("Admin request from Server1"));
        QCOMPARE(f.automation->adminAlert().lines(),
                 (QList<QByteArray>{"Server2 needs an admin", "Server1 needs an admin"}));
    }

    void ircStatements()
    {
        Fixture f;
        const int s = f.addServer();
        f.script("irc.txt", {"IRCmsg hello from $SERVER_NAME", "KILL", "write went on"});
        f.engine->runScript("irc.txt", s); // no bot: nothing said, nothing toggled, the script goes on
        FakeChannel channel;
        // With a disconnected channel the message is dropped, but KILL still toggles. That makes 2
        // toggles over the two runs with a channel.
        channel.connected = false;
        f.engine->setChannel(&channel);
        f.engine->runScript("irc.txt", s);
        QVERIFY(channel.messages.isEmpty());
        channel.connected = true;
        f.engine->runScript("irc.txt", s);
        // Script messages go to the bot's spaced queue, not out as announcements.
        QCOMPARE(channel.messages, QList<QByteArray>{"hello from Server1"});
        QVERIFY(channel.announced.isEmpty());
        QCOMPARE(channel.toggles, 2);
        QCOMPARE(f.consoleTexts(s).count("(12:00:00) went on"), 3);
    }

    void writeFileAndClear()
    {
        Fixture f;
        const int s = f.addServer();
        f.server(s).console().append("old line");
        // WRITEFILE appends CRLF-ended lines, with $CLOCK unbracketed. One of the two rejected
        // paths ends the run, so "write not reached" never prints. The empty console also shows
        // that CLEAR removed "old line".
        f.script("w.txt", {"CLEAR", "WRITEFILE chat.txt $CLOCK $SERVER_NAME", "WRITEFILE chat.txt second",
                           "WRITEFILE ..\\escape.txt x", "WRITEFILE nodir/sub/x.txt x", "write not reached"});
        f.engine->runScript("w.txt", s);
        QCOMPARE(f.readFile("chat.txt"), QByteArray("12:00:00 Server1\r\nsecond\r\n"));
        QVERIFY(!QFileInfo::exists(f.home.path() + "/../escape.txt"));
        QVERIFY(f.consoleTexts(s).isEmpty());
    }

    void commandsReachTheConnectedServer()
    {
        Fixture f;
        const int s = f.addServer();
        // $SERVER_PORT expands to the simulator's port, so the /say arrives there with that
        // number.
        f.script("OnConnect.txt", {"/say Welcome to $SERVER_NAME on $SERVER_PORT"});
        QVERIFY(f.connectAndLogin(s));
        const QByteArray expected = "/say Welcome to Server1 on " + QByteArray::number(f.sim.port());
        QTRY_VERIFY_WITH_TIMEOUT(f.sim.receivedLines().contains(expected), 5000);
    }

    void automationGoneBeforeEngine()
    {
        Fixture f;
        const int s = f.addServer();
        f.script("a.txt", {"write ran"});
        // Once Automation is gone, the engine's script entry points do nothing, and the test only
        // asks that they neither crash nor write.
        f.automation.reset();
        f.engine->runScript("a.txt", s);
        f.engine->resetScriptCondition();
        QVERIFY(f.consoleTexts(s).isEmpty());
    }

    void engineGoneBeforeAutomation()
    {
        VirtualTime time;
        DeclinePrompter prompter;
        QTemporaryDir home;
        auto engine = std::make_unique<Engine>(DataDir(home.path()), time, time, prompter);
        engine->servers().create();
        // Automation has the engine as its QObject parent, so destroying the engine deletes it.
        // The QPointer shows this.
        auto* automation = new Automation(*engine, engine.get());
        QPointer<Automation> watch(automation);
        engine.reset();
        QVERIFY(watch.isNull());
        // Advancing time after the teardown checks that no timer left by the deleted objects fires
        // on freed memory.
        time.advance(10000);
    }
};

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
