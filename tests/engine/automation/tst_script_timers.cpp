/*
 * Checks script timers against a fixture whose simulated clock reads 12:00:00 at the start, as the
 * expected console lines show. Each test adds a server and writes script files. It then adds
 * timers with addScriptTimer or a TIMER script line, advances the clock, and reads the server
 * console and the timer list. The cases cover run counts, ticks while disconnected, removal by
 * index, the limit on the number of timers, timers that never fire, and timers that follow their
 * server when another tab is removed.
 */
#include "automation_fixture.h"
#include "support/server_probe.h"

#include "automation/script_timers.h"

using namespace morva;
using Fixture = morva::test::AutomationFixture;

class TestScriptTimers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsCountedThenSwitchedOff()
    {
        Fixture f;
        const int s = f.addServer();
        f.script("script/t.txt", {"write tick $CLOCK"});
        QVERIFY(f.connectAndLogin(s));
        // Arguments are name, script path, run count, interval in ms and enabled; the backslash
        // path reaches the file written as script/t.txt.
        addScriptTimer(*f.engine, s, "t", "script\\t.txt", 3, 60000, true);
        // One millisecond short of the first interval, so nothing has run yet.
        f.time.advance(59999);
        QVERIFY(f.consoleContaining(s, " tick ").isEmpty());
        // This brings the clock to 240001 ms: the script runs at 1, 2 and 3 minutes and not at 4,
        // since three runs use up the count.
        f.time.advance(240001 - 60000);
        QCOMPARE(
            f.consoleContaining(s, " tick "),
            (QList<QByteArray>{"(12:01:00) tick 12:01:00", "(12:02:00) tick 12:02:00", "(12:03:00) tick 12:03:00"}));
        const ScriptTimer& t = f.server(s).timers().at(0);
        // After the last counted run the count reads 1 and the ticker is switched off, but its
        // interval is kept.
        QCOMPARE(t.Loop, quint8(1));
        QVERIFY(!t.Ticker->isEnabled());
        QCOMPARE(t.Ticker->interval(), 60000);
    }

    void tickWhileDisconnectedIsNotCounted()
    {
        Fixture f;
        const int s = f.addServer();
        f.script("t.txt", {"write tick"});
        QVERIFY(f.connectAndLogin(s));
        addScriptTimer(*f.engine, s, "t", "t.txt", 3, 60000, true);
        f.time.advance(60000);
        // The only connected server is the current one, so this disconnects s.
        f.engine->connections().disconnectServer(f.engine->servers().current());
        QVERIFY(!f.server(s).connected());
        f.time.advance(60000);
        // The tick at 2 minutes came while disconnected: the count went from 3 to 2 after the
        // first run and did not drop again.
        QCOMPARE(f.server(s).timers().at(0).Loop, quint8(2));
        QVERIFY(f.connectAndLogin(s));
        // Runs at 3 and 4 minutes complete the three counted runs, so there is no run at 5
        // minutes.
        f.time.advance(180000);
        QCOMPARE(f.consoleContaining(s, " tick"),
                 (QList<QByteArray>{"(12:01:00) tick", "(12:03:00) tick", "(12:04:00) tick"}));
        QVERIFY(!f.server(s).timers().at(0).Ticker->isEnabled());
    }

    void timerStatementAndLimit()
    {
        Fixture f;
        const int s = f.addServer();
        // The TIMER line gives the interval in seconds and a file name containing a space, which
        // is kept whole.
        f.script("make.txt", {"TIMER endless 256 60 script\\a b.txt"});
        f.engine->runScript("make.txt", s);
        Server& server = f.server(s);
        QCOMPARE(test::timerNames(server), QList<QByteArray>{"endless"});
        // A count of 256 is stored as 0.
        QCOMPARE(server.timers().at(0).Loop, quint8(0));
        QCOMPARE(server.timers().at(0).ScriptFile, QByteArray("script\\a b.txt"));
        QCOMPARE(server.timers().at(0).Ticker->interval(), 60000);
        QVERIFY(server.timers().at(0).Ticker->isEnabled());

        // 100 more timers bring the list to 101.
        for (int i = 1; i < 101; ++i)
            addScriptTimer(*f.engine, s, "n" + QByteArray::number(i), "x.txt", 1, 1000, false);
        QCOMPARE(int(server.timers().size()), 101);
        // Neither this second TIMER line nor the "over" timer is added once 101 timers exist;
        // timerScriptThatMakesTimers shows that duplicate names are accepted, so the count is what
        // stops them.
        f.engine->runScript("make.txt", s);
        addScriptTimer(*f.engine, s, "over", "x.txt", 1, 1000, false);
        QCOMPARE(int(server.timers().size()), 101);
        QCOMPARE(server.timerCount(), 101);
        QCOMPARE(server.timers().back().Name, QByteArray("n100"));
    }

    void removeKeepsTheOthers()
    {
        Fixture f;
        const int s = f.addServer();
        for (const char* n : {"a", "b", "c"})
            f.script(QString::fromLatin1(n) + ".txt", {"write ran " + QByteArray(n)});
        QVERIFY(f.connectAndLogin(s));
        addScriptTimer(*f.engine, s, "a", "a.txt", 0, 10000, true);
        addScriptTimer(*f.engine, s, "b", "b.txt", 5, 20000, true);
        addScriptTimer(*f.engine, s, "c", "c.txt", 7, 30000, true);
        // This removes b at index 1. Index 2 is then past the end and -1 is negative, and neither
        // removes anything.
        removeScriptTimer(*f.engine, s, 1);
        removeScriptTimer(*f.engine, s, 2);
        removeScriptTimer(*f.engine, s, -1);
        const Server& server = f.server(s);
        QCOMPARE(test::timerNames(server), (QList<QByteArray>{"a", "c"}));
        QCOMPARE(server.timers().at(1).ScriptFile, QByteArray("c.txt"));
        QCOMPARE(server.timers().at(1).Loop, quint8(7));
        QCOMPARE(server.timers().at(1).Ticker->interval(), 30000);
        // Over 60 s, a (count 0, every 10 s) runs 6 times without stopping. c (every 30 s) runs
        // twice and its count drops from 7 to 5, while b never runs.
        f.time.advance(60000);
        QCOMPARE(f.consoleContaining(s, "ran b").size(), 0);
        QCOMPARE(f.consoleContaining(s, "ran a").size(), 6);
        QCOMPARE(f.consoleContaining(s, "ran c").size(), 2);
        QCOMPARE(server.timers().at(1).Loop, quint8(5));
    }

    void timersThatNeverTick()
    {
        Fixture f;
        const int s = f.addServer();
        f.script("t.txt", {"write tick"});
        QVERIFY(f.connectAndLogin(s));
        // A zero interval and a disabled timer both stay silent over ten minutes.
        addScriptTimer(*f.engine, s, "zero", "t.txt", 0, 0, true);
        addScriptTimer(*f.engine, s, "off", "t.txt", 0, 1000, false);
        f.time.advance(600000);
        QVERIFY(f.consoleContaining(s, " tick").isEmpty());
    }

    void missingScriptStillCountsDown()
    {
        Fixture f;
        const int s = f.addServer();
        QVERIFY(f.connectAndLogin(s));
        addScriptTimer(*f.engine, s, "gone", "nowhere.txt", 2, 1000, true);
        // Two ticks of 1000 ms try the missing script twice; the count still goes from 2 to 1 and
        // the ticker switches off, as with a present script.
        f.time.advance(2000);
        QCOMPARE(f.server(s).timers().at(0).Loop, quint8(1));
        QVERIFY(!f.server(s).timers().at(0).Ticker->isEnabled());
    }

    void timerScriptThatMakesTimers()
    {
        Fixture f;
        const int s = f.addServer();
        f.script("grow.txt", {"TIMER g 0 60 grow.txt"});
        QVERIFY(f.connectAndLogin(s));
        addScriptTimer(*f.engine, s, "g", "grow.txt", 3, 60000, true);
        // Each run of grow.txt adds another timer named g, so the list doubles: the first tick
        // adds one, and at 2 minutes both timers run and add one each.
        f.time.advance(60000);
        QCOMPARE(int(f.server(s).timers().size()), 2);
        QCOMPARE(f.server(s).timers().at(0).Loop, quint8(2));
        f.time.advance(60000);
        QCOMPARE(int(f.server(s).timers().size()), 4);
        // The first timer counts 3, 2, 1 over its two runs.
        QCOMPARE(f.server(s).timers().at(0).Loop, quint8(1));
    }

    void timersMoveWithTheirServer()
    {
        Fixture f;
        f.addServer();
        const int s = f.addServer();
        f.script("t.txt", {"write tick on $SERVER_NUM"});
        QVERIFY(f.connectAndLogin(s));
        addScriptTimer(*f.engine, s, "t", "t.txt", 0, 1000, true);
        // Removing the first tab moves server s to index 0; its timer still fires there, and
        // $SERVER_NUM gives 1 for index 0.
        f.engine->servers().remove(0);
        f.time.advance(1000);
        QCOMPARE(f.consoleContaining(0, " tick"), QList<QByteArray>{"(12:00:01) tick on 1"});
    }
};

QTEST_GUILESS_MAIN(TestScriptTimers)
#include "tst_script_timers.moc"
