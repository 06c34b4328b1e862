/*
 * Tests PlayerChecks: the banned-names check on each join, the team-kill counter kept in
 * teamkillers.ini, the clean-up of player names in a refresh, and adding and removing banned
 * names. The script runner is a recorder, so interpreter resets and event runs land in m_calls in
 * the order they happen. What the server was sent is read back through receivedUpToNow, which
 * relies on the connection keeping order. Files live in a temporary directory that cleanup deletes
 * after the engine and the simulator.
 */
#include "config/ini_file.h"
#include "core/connection_manager.h"
#include "core/player_checks.h"
#include "core/virtual_time.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"
#include "support/fake_seams.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace morva;

// A fresh data directory, an engine in virtual time and one server logged in to a simulated server.
class TestPlayerChecks : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // One VirtualTime is passed to the engine for both of its time arguments.
    VirtualTime m_vt;
    DeclinePrompter m_prompter;
    // init points its onRun and onReset hooks at m_calls and m_eventValues.
    test::RecordingRunner m_runner;
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<soldatsim::SimServer> m_sim;
    QList<QByteArray> m_calls; // "reset" and "event <script>" in call order
    // The values of each event run, in the order of the names the runner checks.
    QList<QList<QByteArray>> m_eventValues;

    // Index 0 is the server init connects; any other index exists only where a test creates it.
    Server& server(int i = 0) { return m_engine->servers().at(i); }
    PlayerChecks& checks() { return m_engine->playerChecks(); }
    QString file(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }

    // A failed QVERIFY returns from this helper only, so the calling test carries on after the
    // failure is recorded; the file closes when f goes out of scope.
    void writeFile(const char* name, const QByteArray& bytes)
    {
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const char* name)
    {
        QFile f(file(name));
        // A file that can't be opened reads as "<missing>", which rows give as the expected
        // content when no file should exist.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Every line the server got before a marker sent now (the connection keeps the order).
    QList<QByteArray> receivedUpToNow()
    {
        // The marker carries the count of lines received so far, so each call sends a fresh one
        // and an older marker can't end the wait early; after three lines it is "/say marker 3".
        const QByteArray marker = "/say marker " + QByteArray::number(m_sim->receivedLines().size());
        if (!m_engine->sendToServer(0, marker))
            return {"<not connected>"};
        // Once the marker has arrived, every line sent before it has arrived too. A failure
        // returns a single line that no expected list holds, so the caller's compare fails.
        if (!QTest::qWaitFor([&] { return m_sim->receivedLines().contains(marker); }, 5000))
            return {"<timeout>"};
        QList<QByteArray> out = m_sim->receivedLines();
        // Only this marker is removed; markers from earlier calls stay, so tests that call this
        // more than once filter the lines.
        out.removeAll(marker);
        return out;
    }

private Q_SLOTS:
    void init()
    {
        // A fresh directory means no bannames.txt or teamkillers.ini carries over from an earlier
        // test.
        m_dir = std::make_unique<QTemporaryDir>();
        m_calls.clear();
        m_eventValues.clear();
        m_engine = std::make_unique<Engine>(DataDir(m_dir->path()), m_vt, m_vt, m_prompter);
        m_runner.onRun = [this](const QList<QByteArray>& names, const QList<QByteArray>& values,
                                const QByteArray& script, int s) {
            m_calls << "event " + script + " " + QByteArray::number(s);
            // Every event run must pass exactly these four variable names, in this order.
            QCOMPARE(names, (QList<QByteArray>{"$PLAYER_NAME", "$PLAYER_IP", "$SERVER_IP", "$SERVER_PORT"}));
            m_eventValues << values;
        };
        m_runner.onReset = [this] { m_calls << "reset"; };
        m_engine->setScriptRunner(&m_runner);
        m_sim = std::make_unique<soldatsim::SimServer>("secret");
        QVERIFY(m_sim->listen());
        m_engine->servers().create();
        server().setHost("127.0.0.1");
        server().setPort(m_sim->port());
        server().setPassword("secret");
        server().setEvent(EvOnPlayerJoin, true, "join.txt");
        m_engine->connections().connectStored(0);
        // These waits make the setup finish only once the login is done.
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->adminCount() == 1, 5000);
        // The opening queries are sent right after the password; let them arrive first.
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedLines().contains("/maxrespawntime"), 5000);
        // Clearing after the opening queries means tests see only the lines their own calls cause.
        m_sim->clearReceivedLines();
    }
    void cleanup()
    {
        // The engine goes first, before the simulator it is connected to and the directory it
        // uses.
        m_engine.reset();
        m_sim.reset();
        m_dir.reset();
    }

    void joinCheck_data()
    {
        QTest::addColumn<QByteArray>("banFile"); // "<none>": no file
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QList<QByteArray>>("sent");
        // The first matching line wins, and the kick names the pattern, not the player: "Bad*"
        // matches before "Badboy" does.
        QTest::newRow("first match kicks with the entry")
            << QByteArray("Good\r\nBad*\r\nBadboy\r\n") << QByteArray("Badboy") << QList<QByteArray>{"/kick Bad*"};
        QTest::newRow("no match") << QByteArray("Bad*\r\n") << QByteArray("Goodboy") << QList<QByteArray>{};
        // Matching is case-sensitive and covers the whole name, so "Bad" does not match "Badboy".
        QTest::newRow("case matters") << QByteArray("bad*\r\n") << QByteArray("Badboy") << QList<QByteArray>{};
        QTest::newRow("whole name") << QByteArray("Bad\r\n") << QByteArray("Badboy") << QList<QByteArray>{};
        // Bare LF line ends and a last line without an end are read, and "?" stands for one
        // character.
        QTest::newRow("LF lines, last without end")
            << QByteArray("x\nBad?oy") << QByteArray("Badboy") << QList<QByteArray>{"/kick Bad?oy"};
        // With no file or an empty one there is no kick, yet the join event still runs.
        QTest::newRow("no file") << QByteArray("<none>") << QByteArray("Badboy") << QList<QByteArray>{};
        QTest::newRow("empty file") << QByteArray("") << QByteArray("Badboy") << QList<QByteArray>{};
    }
    void joinCheck()
    {
        QFETCH(QByteArray, banFile);
        QFETCH(QByteArray, name);
        QFETCH(QList<QByteArray>, sent);
        if (banFile != "<none>")
            writeFile("bannames.txt", banFile);

        checks().joinCheck(name, "1.2.3.4", 0);

        QCOMPARE(receivedUpToNow(), sent);
        // The condition is reset before anything else, and the join event is raised even after a kick.
        QCOMPARE(m_calls, (QList<QByteArray>{"reset", "event join.txt 0"}));
        // The event gets the player's name and IP, then the server's host and port.
        QCOMPARE(m_eventValues.value(0),
                 (QList<QByteArray>{name, "1.2.3.4", "127.0.0.1", QByteArray::number(m_sim->port())}));
    }

    // The list is read again only when its stamp changes, yet every edit counts from the next join:
    // one of the same size with the old time put back, the program's own add and remove, removal.
    void banListEditsCountAtOnce()
    {
        // settle sets this same modification time after each write, so two writes of the same size
        // leave the same stamp.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
        auto settle = [&] {
            QFile f(file("bannames.txt"));
            // setFileTime works on an open file, hence ReadWrite; the file closes when the lambda
            // ends.
            QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
        };
        auto kicks = [&] {
            QList<QByteArray> out;
            // receivedUpToNow returns everything since init, so each call to kicks returns all
            // kicks so far, not just the new ones.
            for (const QByteArray& l : receivedUpToNow())
                if (l.startsWith("/kick"))
                    out << l;
            return out;
        };
        writeFile("bannames.txt", "Bad*\r\n");
        settle();
        checks().joinCheck("Bobby", "1.2.3.4", 0);
        QCOMPARE(kicks(), QList<QByteArray>{});
        // "Bob*\r\n" has the size of "Bad*\r\n" and settle restores the old time, yet the next
        // join is checked against the new content.
        writeFile("bannames.txt", "Bob*\r\n");
        settle();
        checks().joinCheck("Bobby", "1.2.3.4", 0);
        QCOMPARE(kicks(), QList<QByteArray>{"/kick Bob*"});

        // Edits made through PlayerChecks count from the next join: Bobby passes and Ann is
        // kicked. The confirmation lines these send are not kicks, so kicks() leaves them out.
        checks().banNameChange("Bob*", false);
        checks().banNameChange("Ann", true);
        checks().joinCheck("Bobby", "1.2.3.4", 0);
        checks().joinCheck("Ann", "1.2.3.4", 0);
        QCOMPARE(kicks(), (QList<QByteArray>{"/kick Bob*", "/kick Ann"}));

        // After the file is deleted, no name is kicked: no copy from an earlier read is kept.
        QVERIFY(QFile::remove(file("bannames.txt")));
        checks().joinCheck("Ann", "1.2.3.4", 0);
        QCOMPARE(kicks(), (QList<QByteArray>{"/kick Bob*", "/kick Ann"}));
    }

    void joinEventNeedsItsSwitch()
    {
        writeFile("bannames.txt", "Bad*\r\n");
        // Only the switch is turned off and the file name is kept; neither the reset nor the run
        // happens, yet the kick still goes out.
        server().setEvent(EvOnPlayerJoin, false, server().eventFile(EvOnPlayerJoin));
        m_runner.onReset = nullptr; // no interpreter attached yet
        checks().joinCheck("Badboy", "1.2.3.4", 0);
        QCOMPARE(receivedUpToNow(), (QList<QByteArray>{"/kick Bad*"}));
        QVERIFY(m_calls.isEmpty());
    }

    void killTracker_data()
    {
        QTest::addColumn<QByteArray>("initial"); // "<none>": no file
        QTest::addColumn<QList<QByteArray>>("kills");
        QTest::addColumn<QList<QByteArray>>("expected"); // key=value in file order; empty: file untouched

        const QByteArray none = "<none>";
        // Each killer gets a PlayerN and KillsN pair in order of first kill, numbered from 1 in a
        // new file.
        QTest::newRow("two by Alpha, then Bravo")
            << none
            << QList<QByteArray>{"(1) Alpha killed (1) Bravo with Ak-74", "(1) Alpha killed (1) Carl with Ak-74",
                                 "(2) Bravo killed (2) Dave with M79"}
            << QList<QByteArray>{"Player1=Alpha", "Kills1=2", "Player2=Bravo", "Kills2=1"};
        // A kill counts whenever both team marks are equal, even when the killer is the victim.
        QTest::newRow("suicide in a team counts") << none << QList<QByteArray>{"(3) Me killed (3) Me with Grenade"}
                                                  << QList<QByteArray>{"Player1=Me", "Kills1=1"};
        QTest::newRow("name with spaces") << none << QList<QByteArray>{"(4) Big Bob killed (4) X with Knife"}
                                          << QList<QByteArray>{"Player1=Big Bob", "Kills1=1"};
        // A kill across teams, in team 0 or with marks that are not digits writes nothing.
        QTest::newRow("across teams") << none << QList<QByteArray>{"(1) A killed (2) B with Ak-74"}
                                      << QList<QByteArray>{};
        QTest::newRow("team 0") << none << QList<QByteArray>{"(0) A killed (0) B with Ak-74"} << QList<QByteArray>{};
        QTest::newRow("marks not digits")
            << none << QList<QByteArray>{"(x) A killed (x) B with Ak-74"} << QList<QByteArray>{};
        // The search for the killer starts at 0, so Zed's count of 4 becomes 5.
        QTest::newRow("pair 0 is searched")
            << QByteArray("[TeamKills]\r\nPlayer0=Zed\r\nKills0=4\r\n")
            << QList<QByteArray>{"(1) Zed killed (1) B with Ak-74"} << QList<QByteArray>{"Player0=Zed", "Kills0=5"};
        // The search stops at the first missing PlayerN, so B under 3 is never reached; a new pair
        // for B is written at 2, after the keys already there.
        QTest::newRow("search stops at a gap")
            << QByteArray("[TeamKills]\r\nPlayer1=A\r\nKills1=1\r\nPlayer3=B\r\nKills3=7\r\n")
            << QList<QByteArray>{"(2) B killed (2) C with Ak-74"}
            << QList<QByteArray>{"Player1=A", "Kills1=1", "Player3=B", "Kills3=7", "Player2=B", "Kills2=1"};
        // Section and keys are matched without regard to case, and the keys keep the case they
        // had.
        QTest::newRow("keys ignore case")
            << QByteArray("[teamkills]\r\nplayer1=A\r\nkills1=2\r\n")
            << QList<QByteArray>{"(2) A killed (2) C with M79"} << QList<QByteArray>{"player1=A", "kills1=3"};
        // A count that isn't a number leaves the file byte for byte as it was.
        QTest::newRow("count not a number")
            << QByteArray("[TeamKills]\r\nPlayer1=A\r\nKills1=lots\r\n")
            << QList<QByteArray>{"(1) A killed (1) B with Ak-74"} << QList<QByteArray>{};
    }
    void killTracker()
    {
        QFETCH(QByteArray, initial);
        QFETCH(QList<QByteArray>, kills);
        QFETCH(QList<QByteArray>, expected);
        if (initial != "<none>")
            writeFile("teamkillers.ini", initial);
        for (const QByteArray& k : kills)
            checks().killTracker("(20:01:02) " + k);

        if (expected.isEmpty()) {
            // An empty expected list means the file is unchanged, or still absent when there was
            // none.
            QCOMPARE(readFile("teamkillers.ini"), initial == "<none>" ? QByteArray("<missing>") : initial);
            return;
        }
        IniFile ini;
        QVERIFY(ini.load(file("teamkillers.ini")));
        QList<QByteArray> got;
        // Keys come back in file order, so the order of the pairs is checked as well.
        for (const QByteArray& key : ini.keys("TeamKills"))
            got << key + '=' + ini.value("TeamKills", key).value_or("<none>");
        QCOMPARE(got, expected);
        // The tracker writes CRLF line ends.
        QVERIFY(readFile("teamkillers.ini").contains("\r\n"));
    }

    void nameFixRemovesLineFeedsAndAlerts()
    {
        // Clearing first leaves only the alerts nameFix writes.
        server().console().clear();
        // The refresh image is a copy of the current one with three slots changed.
        RefreshImage staged = server().image();
        staged.PlayerName[1] = "Ev\nil\n";
        staged.PlayerIP[1] = {5, 6, 7, 8};
        staged.PlayerName[2] = "Clean";
        staged.PlayerName[3] = "ABC\nDEFGHIJKLMNOPQRSTUVWXY";
        staged.PlayerIP[3] = {9, 9, 9, 9};
        server().takeRefresh(staged);
        checks().nameFix(0);
        QCOMPARE(server().image().PlayerName[1], QByteArray("Evil"));
        QCOMPARE(server().image().PlayerName[2], QByteArray("Clean"));
        // Removing the line feed leaves 25 letters, and only the first 24 are kept, so the "Y" is
        // dropped.
        QCOMPARE(server().image().PlayerName[3], QByteArray("ABCDEFGHIJKLMNOPQRSTUVWX"));
        QList<QByteArray> lines;
        for (const ConsoleLine& l : server().console().lines())
            lines << l.text;
        // One alert for each name that was changed, with that player's IP; "Clean" raises none.
        QCOMPARE(lines, (QList<QByteArray>{"Hacker alert! IP: 5.6.7.8", "Hacker alert! IP: 9.9.9.9"}));
    }

    void banNameChange_data()
    {
        QTest::addColumn<QByteArray>("initial"); // "<none>": no file
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("add");
        QTest::addColumn<QByteArray>("after"); // "<missing>": no file
        QTest::addColumn<QList<QByteArray>>("sent");

        const QByteArray none = "<none>";
        // Adding writes the name with CRLF, creating the file if needed, and announces it on the
        // server.
        QTest::newRow("add creates the file") << none << QByteArray("Bad") << true << QByteArray("Bad\r\n")
                                              << QList<QByteArray>{"Bad has been added to banned names list."};
        // Adding does not check for duplicates; the name is written a second time.
        QTest::newRow("add twice") << QByteArray("Bad\r\n") << QByteArray("Bad") << true << QByteArray("Bad\r\nBad\r\n")
                                   << QList<QByteArray>{"Bad has been added to banned names list."};
        // A missing end on the last line is added before the new name is appended.
        QTest::newRow("add after a last line without end")
            << QByteArray("Old") << QByteArray("New") << true << QByteArray("Old\r\nNew\r\n")
            << QList<QByteArray>{"New has been added to banned names list."};
        // Removal drops every line equal to the name, and only those, then rewrites the rest with
        // CRLF, including the last line, which had no end before.
        QTest::newRow("remove every exact line")
            << QByteArray("A\r\nB\r\nA\r\nAx\r\nC") << QByteArray("A") << false << QByteArray("B\r\nAx\r\nC\r\n")
            << QList<QByteArray>{"A has been removed from banned names list."};
        // When nothing matches, the file is rewritten unchanged and no message is sent.
        QTest::newRow("remove absent rewrites unchanged")
            << QByteArray("A\r\nB\r\n") << QByteArray("Z") << false << QByteArray("A\r\nB\r\n") << QList<QByteArray>{};
        QTest::newRow("remove is case-sensitive")
            << QByteArray("Bad\r\n") << QByteArray("bad") << false << QByteArray("Bad\r\n") << QList<QByteArray>{};
        // Removing with no file creates none and sends nothing.
        QTest::newRow("remove without file")
            << none << QByteArray("A") << false << QByteArray("<missing>") << QList<QByteArray>{};
    }
    void banNameChange()
    {
        QFETCH(QByteArray, initial);
        QFETCH(QByteArray, name);
        QFETCH(bool, add);
        QFETCH(QByteArray, after);
        QFETCH(QList<QByteArray>, sent);
        if (initial != "<none>")
            writeFile("bannames.txt", initial);
        checks().banNameChange(name, add);
        QCOMPARE(readFile("bannames.txt"), after);
        QCOMPARE(receivedUpToNow(), sent);
    }

    void banConfirmationGoesToTheCurrentServer()
    {
        // The confirmation goes to the current server, which is this unconnected one, so server 0
        // gets nothing even though the file is written.
        m_engine->servers().create(); // never connected
        m_engine->servers().setCurrent(1);
        checks().banNameChange("Bad", true);
        QCOMPARE(readFile("bannames.txt"), QByteArray("Bad\r\n"));
        QCOMPARE(receivedUpToNow(), QList<QByteArray>{}); // dropped: the current server is not connected
    }
};

QTEST_GUILESS_MAIN(TestPlayerChecks)
#include "tst_player_checks.moc"
