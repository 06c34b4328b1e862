/*
 * Tests the binary's --headless mode end to end through its standard input and output. Most tests
 * write a morva.ini, event scripts and empty bot and map lists into the shared temporary home.
 * startMorva then starts the binary on that home, and a slot appends its output to m_out. Tests
 * type lines on standard input, wait for output with outputHas, and check what simulated game
 * servers or a real IRC server received. m_home, m_morva and m_out carry over from one test to the
 * next, which is why some tests clear m_out or rewrite morva.ini first.
 */
#include "support/irc_test_client.h"
#include "support/ngircd_fixture.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include "soldat-sim/sim_server.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <csignal>

using morva::test::binaryDir;
using morva::test::writeFile;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file simply fails the contains
// checks.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestHeadless : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QProcess m_morva;
    QByteArray m_out;

    // The key file goes in a key folder of the home and MORVA_HOME is removed, so only --home
    // decides where the data is kept. The QVERIFY here returns only from this helper.
    void startMorva(const QStringList& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVA_KEY_FILE"), m_home.path() + QStringLiteral("/key/secret.key"));
        env.remove(QStringLiteral("MORVA_HOME"));
        m_morva.setProcessEnvironment(env);
        m_morva.setProgram(binaryDir() + QStringLiteral("/src/app/morva"));
        m_morva.setArguments(QStringList{QStringLiteral("--headless"), QStringLiteral("--home"), m_home.path()} +
                             extra);
        connect(&m_morva, &QProcess::readyReadStandardOutput, this,
                [this] { m_out += m_morva.readAllStandardOutput(); });
        m_morva.start();
        QVERIFY(m_morva.waitForStarted(10000));
    }

    // m_out grows only through the readyRead slot, which runs while qWaitFor spins the event loop.
    bool outputHas(const QByteArray& text, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return m_out.contains(text); }, ms);
    }

private Q_SLOTS:
    void runsAConfiguredServerFromFileToExit()
    {
        soldatsim::SimServer sim("topsecret");
        QVERIFY(sim.listen());
        soldatsim::SimPlayer bob;
        bob.name = "Bob";
        bob.number = 3;
        sim.addPlayer(bob, 1);

        const QByteArray port = QByteArray::number(sim.port());
        // Earlier releases stored the password UU-encoded: ")=&]P<V5C<F5T" is "topsecret".
        writeFile(
            m_home.path() + "/morva.ini",
            "[ADMIN]\r\nRefresh=0\r\n[TAB0]\r\nSavePass=1\r\nLogging=1\r\nName=Main\r\nHost=127.0.0.1\r\nPort=" + port +
                "\r\nPass=)=&]P<V5C<F5T\r\nAutoConnect=1\r\n[EVENTS0]\r\nEventFile7=script\\speak.txt\r\nEventOn7="
                "1\r\n");
        writeFile(m_home.path() + "/script/speak.txt",
                  "write heard $PLAYER_NAME say $MESSAGE\r\n/say ok $PLAYER_NAME\r\n");
        writeFile(m_home.path() + "/botlist.txt", "");
        writeFile(m_home.path() + "/maplist.txt", "");

        startMorva();
        // A tab's output rows start with its number and name, separated by tabs.
        QVERIFY(outputHas("1\tMain\t"));
        QVERIFY(outputHas("Succesfully logged in."));
        // The chat waits until /maxrespawntime has reached the server from morva.
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines().contains("/maxrespawntime"), 10000);

        sim.chat("Bob", "hello there");
        QVERIFY(outputHas("heard Bob say hello there"));
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines().contains("/say ok Bob"), 10000);

        m_morva.write("1 /say from stdin\n");
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines().contains("/say from stdin"), 10000);

        // The password never shows on standard output.
        QVERIFY(!m_out.contains("topsecret"));

        ::kill(pid_t(m_morva.processId()), SIGTERM);
        QVERIFY(m_morva.waitForFinished(15000));
        QCOMPARE(m_morva.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_morva.exitCode(), 0);

        // The ini rewritten on exit keeps the tab's settings and the event entry, and does not
        // hold the password in clear text.
        const QByteArray ini = readFile(m_home.path() + "/morva.ini");
        QVERIFY(ini.contains("Name=Main\r\n"));
        QVERIFY(ini.contains("Port=" + port + "\r\n"));
        QVERIFY(ini.contains("EventFile7=script\\speak.txt\r\n"));
        QVERIFY(!ini.contains("topsecret"));
        const QByteArray log = readFile(m_home.path() + "/logs/Main.txt");
        QVERIFY(!log.contains("heard")); // script console lines are not server lines
        // The log ends with "Session Close: …\r\n\r\n". Splitting it on '\n' gives the close line,
        // then "\r", then an empty last piece; the mid call keeps those three.
        const QList<QByteArray> tail = log.split('\n').mid(log.count('\n') - 2);
        QVERIFY(tail.value(0).startsWith("Session Close: "));
        QCOMPARE(tail.value(1), QByteArray("\r"));

        // A second run reads the saved file back: same tab, same password (it logs in again).
        m_out.clear();
        sim.clearReceivedLines();
        startMorva();
        QVERIFY(outputHas("1\tMain\t"));
        // The password reaching the server again shows that the second run read it back from the
        // saved ini.
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines().contains("topsecret"), 10000);
        m_morva.write("#quit\n");
        QVERIFY(m_morva.waitForFinished(15000));
        QCOMPARE(m_morva.exitCode(), 0);
    }

    // "N @group text" sends to the group whatever tab N is, and answers on tab N's rows; the groups
    // read from the file are written back as they were.
    void aGroupTextWorksFromAnyTab()
    {
        // Three tabs: A has group "eu", B has "EU, ctf" and C has no group.
        std::array<soldatsim::SimServer, 3> sims{soldatsim::SimServer("topsecret"), soldatsim::SimServer("topsecret"),
                                                 soldatsim::SimServer("topsecret")};
        QByteArray ini = "[ADMIN]\r\nRefresh=0\r\n";
        const QList<QByteArray> groups{"Groups=eu\r\n", "Groups=EU, ctf\r\n", ""};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(sims[size_t(i)].listen());
            ini += "[TAB" + QByteArray::number(i) + "]\r\nName=" + QByteArray(1, char('A' + i)) +
                   "\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(sims[size_t(i)].port()) +
                   "\r\nPass=)=&]P<V5C<F5T\r\nAutoConnect=1\r\nSavePass=1\r\n" + groups[i];
        }
        writeFile(m_home.path() + "/morva.ini", ini);
        writeFile(m_home.path() + "/botlist.txt", "");
        writeFile(m_home.path() + "/maplist.txt", "");
        m_out.clear();
        startMorva();
        for (auto& sim : sims)
            QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines().contains("/maxrespawntime"), 10000);

        // Sent from tab 3, C, which is in no group: "@eu" must reach A and B only. The marker on C
        // shows that C's lines arrived, so its lack of "/say to eu" counts. "@nope" must produce
        // the error row.
        m_morva.write("3 @eu /say to eu\n3 /say marker\n3 @nope /say x\n");
        QTRY_VERIFY_WITH_TIMEOUT(sims[0].receivedLines().contains("/say to eu"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(sims[1].receivedLines().contains("/say to eu"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(sims[2].receivedLines().contains("/say marker"), 10000);
        QVERIFY(!sims[2].receivedLines().contains("/say to eu"));
        QVERIFY(outputHas("No group 'nope'."));
        QVERIFY(QRegularExpression(QStringLiteral("\n3\tC\t\\(\\d\\d:\\d\\d:\\d\\d\\) No group 'nope'\\.\n"))
                    .match(QString::fromUtf8(m_out))
                    .hasMatch());
        m_morva.write("#quit\n");
        QVERIFY(m_morva.waitForFinished(15000));
        QCOMPARE(m_morva.exitCode(), 0);
        const QByteArray saved = readFile(m_home.path() + "/morva.ini");
        // Groups are written back lowercased and without spaces, so "EU, ctf" becomes "eu,ctf". C
        // gets no Groups line, so the count is 2.
        QVERIFY(saved.contains("Groups=eu\r\n"));
        QVERIFY(saved.contains("Groups=eu,ctf\r\n"));
        QCOMPARE(saved.count("Groups="), 2);
    }

    // An input line that does nothing says so in one row of the output's own shape; the commands
    // that do something say nothing of the kind.
    void inputThatDoesNothingGetsOneErrorRow()
    {
        // The tab has no AutoConnect and port 1, so these commands run without any server.
        writeFile(m_home.path() + "/morva.ini",
                  "[ADMIN]\r\nRefresh=0\r\n[TAB0]\r\nName=Main\r\nHost=127.0.0.1\r\nPort=1\r\n");
        writeFile(m_home.path() + "/botlist.txt", "");
        writeFile(m_home.path() + "/maplist.txt", "");
        startMorva();
        // Of these fourteen lines, eight give errors. The first word of a line is taken as a tab
        // number, so "say hi" reports no tab "say", and "#Quit" is unknown because commands are
        // matched with case. The empty line, "#disconnect 1", "1", "#audit", "#irc" and "#quit"
        // add no error row.
        m_morva.write("#bogus 1\n#Quit\n#connect 7\n#disconnect\n9 /say hi\nsay hi\n#connectx 1\n"
                      "#a\tb\n\n#disconnect 1\n1\n#audit\n#irc\n#quit\n");
        QVERIFY(m_morva.waitForFinished(15000));
        QCOMPARE(m_morva.exitCode(), 0);
        QList<QByteArray> errors;
        for (const QByteArray& row : m_out.split('\n'))
            if (row.startsWith("error\t"))
                errors << row;
        QCOMPARE(errors, (QList<QByteArray>{"error\t\tunknown command #bogus", "error\t\tunknown command #Quit",
                                            "error\t\t#connect: no tab \"7\"", "error\t\t#disconnect: no tab \"\"",
                                            "error\t\tno tab \"9\"", "error\t\tno tab \"say\"",
                                            "error\t\tunknown command #connectx", "error\t\tunknown command #a"}));
    }

    // A data folder that cannot be used is said as such, never taken for another running copy.
    void unusableDataFolderIsSaid()
    {
        QTemporaryDir base;
        const QString file = base.path() + "/a-file";
        writeFile(file, "");
        QProcess p;
        // The home lies under a plain file, so the data folder cannot be created.
        p.start(binaryDir() + "/src/app/morva", {"--headless", "--home", file + "/data"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains((file + "/data").toUtf8()), err.constData());
        QVERIFY2(err.contains("cannot be"), err.constData());
        QVERIFY2(!err.contains("another MORVA"), err.constData());
    }

    // Several IRCmsg lines in "OnExit": all reach the channel, in order, before the bot's QUIT.
    void exitSendsTheQueuedIrcLinesBeforeQuit()
    {
        morva::test::NgircdFixture irc;
        // A real IRC server with #chan, and a watcher user who sees the bot's lines there.
        QVERIFY2(irc.start({{"#chan", {}}}), qPrintable(irc.errorString()));
        morva::test::IrcTestClient user("watcher");
        QVERIFY(user.connectTo(irc.port()));
        QVERIFY(user.join("#chan"));
        writeFile(m_home.path() + "/morva.ini",
                  "[ADMIN]\r\nRefresh=0\r\nEventFile1=script\\OnExit.txt\r\nEventOn1=1\r\n[IRC]\r\nIP=127.0.0.1\r\n"
                  "Port=" +
                      QByteArray::number(irc.port()) +
                      "\r\nNick=exitbot\r\nAltNick=exitbot2\r\nChannel=#chan\r\nQNetAuth=0\r\n");
        // The exit event script sends three lines to the channel; the test checks they arrive in
        // order and before the QUIT.
        writeFile(m_home.path() + "/script/OnExit.txt", "IRCmsg Bye 1\r\nIRCmsg Bye 2\r\nIRCmsg Bye 3\r\n");
        writeFile(m_home.path() + "/botlist.txt", "");
        writeFile(m_home.path() + "/maplist.txt", "");

        startMorva();
        // #irc connects the bot, and the bot must have joined before #quit, or its lines could not
        // reach the channel.
        m_morva.write("#irc\n");
        QVERIFY(!user.waitForLine(":exitbot!* JOIN *#chan").isEmpty());
        m_morva.write("#quit\n");
        for (const char* text : {"Bye 1", "Bye 2", "Bye 3"})
            QVERIFY2(!user.waitForLine(":exitbot!* PRIVMSG #chan :" + QByteArray(text)).isEmpty(), text);
        QVERIFY(!user.waitForLine(":exitbot!* QUIT :*Enough fun for me today.*").isEmpty());
        // The wait for the QUIT ran the event loop, which may have seen the process end already.
        QVERIFY(m_morva.state() == QProcess::NotRunning || m_morva.waitForFinished(15000));
        QCOMPARE(m_morva.exitCode(), 0);
    }

    void secondInstanceOnTheSameDataEnds()
    {
        QTemporaryDir other;
        writeFile(other.path() + "/botlist.txt", "");
        writeFile(other.path() + "/maplist.txt", "");
        QProcess first;
        first.start(binaryDir() + "/src/app/morva", {"--headless", "--home", other.path()});
        QVERIFY(first.waitForStarted());
        // The first one holds the data directory once its lock file is there.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(other.path() + "/" + morva::version::InstanceName + ".lock"), 10000);
        QProcess second;
        second.start(binaryDir() + "/src/app/morva", {"--headless", "--home", other.path()});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        // The refused second start exits with 1 and writes exactly one line to standard error.
        QCOMPARE(second.readAllStandardError().count('\n'), 1);
        first.kill();
        first.waitForFinished();
        // A killed owner leaves no lock that keeps the next start out.
        QProcess third;
        third.start(binaryDir() + "/src/app/morva", {"--headless", "--home", other.path()});
        QVERIFY(third.waitForStarted());
        // Still running after 1.5 seconds means the third start was not refused because of the
        // killed owner's lock.
        QVERIFY(!third.waitForFinished(1500));
        third.write("#quit\n");
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
