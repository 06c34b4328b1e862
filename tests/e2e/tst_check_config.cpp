/*
 * Runs the built morva binary with --check-config against temporary data directories and checks
 * its report on standard output and its exit code: 0 with "No problems found.", 1 when problems
 * are listed. initTestCase protects passwords with a temporary key file, so the configurations can
 * hold encrypted passwords. The data-driven tests write a morva.ini and related files, fill in
 * $...$ placeholders in both the configuration and the expected lines, and look for each expected
 * line in the output. The history test starts a PostgreSQL server the first time it is needed, and
 * the report test also checks that nothing is written and no connection is made.
 */
#include "config/password_vault.h"
#include "support/postgres_server.h"
#include "support/test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using morva::PasswordVault;
using morva::test::binaryDir;
using morva::test::PostgresServer;

namespace {

// Creates any missing parent directories first; returns true only if the file opens and every byte
// is written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every file below root with its bytes, to see that the check wrote nothing.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    // Subdirectories are walked and hidden and system entries are listed, so any new file below
    // root changes the map; an entry that cannot be opened is kept with a marker instead of being
    // skipped.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files.insert(path, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

// A tab that would connect on start-up, to a server that notices any connection.
QByteArray tab(quint16 port, const QByteArray& pass)
{
    // Lines end in CRLF like the other test configurations; pass is inserted as given, so callers
    // can pass the $PASS$ placeholder and fill it in later.
    return "[TAB0]\r\nName=Alpha\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\nPass=" + pass +
           "\r\nAutoConnect=1\r\nLogging=1\r\n";
}

} // namespace

class TestCheckConfig : public QObject {
    Q_OBJECT
private:
    // Holds the key file for the whole run; QTemporaryDir removes it together with the object.
    QTemporaryDir m_keys;
    QString m_key;            // the key the passwords below were protected with
    QByteArray m_protected;   // "secret", protected
    QByteArray m_pgProtected; // the test database's password, protected
    PostgresServer m_pg;      // started by the first test that needs it
    // The database made when m_pg first starts, reused by every later row.
    QString m_pgDatabase;

private Q_SLOTS:
    void initTestCase()
    {
        m_key = m_keys.filePath(QStringLiteral("secret.key"));
        PasswordVault vault(m_key);
        // protect must succeed and give something PasswordVault recognises as protected; otherwise
        // the rows that embed m_protected would check nothing.
        const auto stored = vault.protect("secret");
        QVERIFY(stored && PasswordVault::isProtected(*stored));
        m_protected = *stored;
        // value_or leaves an empty array on failure, which the next check turns into a test
        // failure.
        m_pgProtected = vault.protect(PostgresServer::Password).value_or(QByteArray());
        QVERIFY(!m_pgProtected.isEmpty());
    }

    // A shared history: the URI shown without its password, and whether the database answers.
    void historyDatabaseIsShownWithoutItsPasswordAndTried_data()
    {
        QTest::addColumn<QByteArray>("admin"); // [ADMIN] keys; $TCP$, $SOCKET$ stand for the test's URIs
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QList<QByteArray>>("lines"); // $URI$: the TCP URI without password; $SOCKDIR$
        // Whichever way the password is given, the expected line shows the TCP URI without it.
        const QByteArray found = "History: PostgreSQL $URI$, instance \"eu-1\"";
        QTest::newRow("password in the URI")
            << QByteArray("HistoryDatabase=$TCP:" + QByteArray(PostgresServer::Password) + "$\r\nInstanceName=eu-1")
            << 0 << QList<QByteArray>{found, "History database answers", "No problems found."};
        QTest::newRow("encrypted password")
            << QByteArray("HistoryDatabase=$TCP$\r\nInstanceName=eu-1\r\nHistoryDatabasePass=$PGPASS$") << 0
            << QList<QByteArray>{found, "History database answers", "No problems found."};
        // The socket URI carries no password; the expected line spells out the user, port,
        // database and socket directory as the check prints them.
        QTest::newRow("socket, no password")
            << QByteArray("HistoryDatabase=$SOCKET$\r\nInstanceName=eu-1") << 0
            << QList<QByteArray>{"History: PostgreSQL postgresql://morva@localhost:$PGPORT$/$DB$?host=$SOCKDIR$, "
                                 "instance \"eu-1\"",
                                 "History database answers", "No problems found."};
        // A wrong password must give exit code 1 and the driver's error, with the URI still shown
        // without a password.
        QTest::newRow("wrong password")
            << QByteArray("HistoryDatabase=$TCP:wrong-pass$\r\nInstanceName=eu-1") << 1
            << QList<QByteArray>{found,
                                 "Problem: the history database $URI$ does not answer: connection to server at "
                                 "\"127.0.0.1\", port $PGPORT$ failed: FATAL: password authentication failed for "
                                 "user \"morva\" QPSQL: Unable to connect",
                                 "1 problem."};
        // A fixed URI with no placeholder, so this row's result does not depend on the test
        // server.
        QTest::newRow("unknown parameter")
            << QByteArray("HistoryDatabase=postgresql://morva@db.example/morva?hostaddr=1.2.3.4") << 1
            << QList<QByteArray>{"Problem: HistoryDatabase: the parameter \"hostaddr\" is not known (host, port, "
                                 "sslmode, connect_timeout are)",
                                 "1 problem."};
        // Without HistoryDatabase, the history is a file in the data directory.
        QTest::newRow("local file") << QByteArray("HistoryDays=30") << 0
                                    << QList<QByteArray>{"History: $HOME$/history.db", "No problems found."};
    }
    void historyDatabaseIsShownWithoutItsPasswordAndTried()
    {
        QFETCH(QByteArray, admin);
        QFETCH(int, exitCode);
        QFETCH(QList<QByteArray>, lines);
        // Skipped rather than failed where no PostgreSQL server can be run.
        if (!PostgresServer::available())
            QSKIP(qPrintable(PostgresServer::unavailableReason()));
        // The server and database are made once and shared by all rows.
        if (!m_pg.isRunning()) {
            QVERIFY2(m_pg.start(), qPrintable(m_pg.errorString()));
            m_pgDatabase = m_pg.createDatabase();
            QVERIFY2(!m_pgDatabase.isEmpty(), qPrintable(m_pg.errorString()));
        }
        const QByteArray tcp = m_pg.tcpUri(m_pgDatabase, false).toUtf8();
        const QByteArray withPassword = m_pg.tcpUri(m_pgDatabase, true).toUtf8();
        // Only the password is swapped, so host, port and database still match the running server.
        const QByteArray wrong = QByteArray(withPassword).replace(PostgresServer::Password, "wrong-pass");
        // Each row's placeholders become the URIs of this run's server; $PGPASS$ becomes the
        // database password protected in initTestCase.
        admin.replace("$TCP:" + QByteArray(PostgresServer::Password) + "$", withPassword)
            .replace("$TCP:wrong-pass$", wrong)
            .replace("$TCP$", tcp)
            .replace("$SOCKET$", m_pg.socketUri(m_pgDatabase).toUtf8())
            .replace("$PGPASS$", m_pgProtected);
        QTemporaryDir home;
        QVERIFY(writeFile(home.filePath(QStringLiteral("morva.ini")), "[ADMIN]\r\n" + admin + "\r\n"));
        QProcess morva;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVA_KEY_FILE"), m_key);
        env.remove(QStringLiteral("MORVA_HOME"));
        // Points libpq at a file that is never written, so no pgpass file can supply a password to
        // the wrong-password or socket rows.
        env.insert(QStringLiteral("PGPASSFILE"), home.filePath(QStringLiteral("none")));
        morva.setProcessEnvironment(env);
        morva.start(binaryDir() + QStringLiteral("/src/app/morva"),
                    {QStringLiteral("--check-config"), QStringLiteral("--home"), home.path()});
        // A 30-second bound: a check that hangs fails the test instead of stalling it.
        QVERIFY(morva.waitForFinished(30000));
        const QByteArray out = morva.readAllStandardOutput();
        // The whole report is the failure message, to show what the check printed.
        QVERIFY2(morva.exitCode() == exitCode, out);
        const QList<QByteArray> report = out.split('\n');
        // Taken by value, so the placeholders are filled in a copy.
        for (QByteArray line : lines) {
            line.replace("$URI$", tcp)
                .replace("$HOME$", home.path().toLocal8Bit())
                .replace("$PGPORT$", QByteArray::number(m_pg.port()))
                .replace("$DB$", m_pgDatabase.toUtf8())
                .replace("$SOCKDIR$", m_pg.socketDir().toUtf8());
            // Each expected line must appear as a whole line of the report; the order is not
            // checked.
            QVERIFY2(report.contains(line), line + "\n--- report:\n" + out);
        }
        // The test password in plain text must not appear anywhere in the output, in any row.
        QVERIFY2(!out.contains(PostgresServer::Password), out);
    }

    void reportsWhatItFoundAndItsProblems_data()
    {
        QTest::addColumn<QByteArray>("ini"); // "" writes no morva.ini; $PASS$ is the protected password
        QTest::addColumn<bool>("otherKey");  // the check runs with a key file of another installation
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QList<QByteArray>>("lines"); // lines the report holds, $HOME$ the data directory

        // Switches on global event 0, which the sound row expects as OnLoad, with a script that
        // the setup writes.
        const QByteArray admin = "[ADMIN]\r\nEventOn0=1\r\nEventFile0=script\\load.txt\r\n";
        // QPass holds $PASS$, which becomes the protected password, so the IRC password's
        // decryption is checked too.
        const QByteArray irc = "[IRC]\r\nIP=irc.example.org\r\nPort=6697\r\nTLS=1\r\nNick=morva\r\nChannel=#chan\r\n"
                               "QPass=$PASS$\r\n";
        // Enabled0=-1 must be reported as on in the timer line of the sound row.
        const QByteArray timers = "[TIMERS0]\r\nTimerName0=ads\r\nScriptFile0=script\\ads.txt\r\nInterval0=60000\r\n"
                                  "Enabled0=-1\r\n";

        // Also covers files written during setup: two names in botlist.txt, one favourite server,
        // and maplist.txt left missing.
        QTest::newRow("sound") << admin + irc + "$TAB$" + timers << false << 0
                               << QList<QByteArray>{"Data directory: $HOME$",
                                                    "Global events switched on: OnLoad (script\\load.txt)",
                                                    "Tabs: 1",
                                                    "  tab 1: \"Alpha\" 127.0.0.1:$PORT$, connect on startup, "
                                                    "session log, password stored",
                                                    "    timer \"ads\": every 60000 ms, script\\ads.txt, on",
                                                    "IRC: irc.example.org:6697 with TLS, nickname morva, channel #chan",
                                                    "Web console: off, 127.0.0.1:8023, without TLS",
                                                    "  longest ban from the web: moderator 1d, admin no limit",
                                                    "Favourites: 1",
                                                    "botlist.txt: 2 names",
                                                    "maplist.txt: missing (made empty at the next start)",
                                                    "No problems found."};
        // An empty ini makes the test write no files at all, so the missing configuration is the
        // only problem.
        QTest::newRow("no configuration")
            << QByteArray() << false << 1
            << QList<QByteArray>{"Problem: configuration $HOME$/morva.ini does not exist", "1 problem."};
        // The key path points under other/, where nothing is written, so the tab, IRC and
        // favourite passwords each fail to decrypt: three problems.
        QTest::newRow("key of another installation")
            << irc + "$TAB$" << true << 1
            << QList<QByteArray>{"Problem: [TAB0] Pass: the password cannot be decrypted with the key file "
                                 "$OTHERKEY$ (missing, or from another installation)",
                                 "Problem: [IRC] QPass: the password cannot be decrypted with the key file "
                                 "$OTHERKEY$ (missing, or from another installation)",
                                 "Problem: fav_servers.ini [1] Pass: the password cannot be decrypted with the key "
                                 "file $OTHERKEY$ (missing, or from another installation)",
                                 "3 problems."};
        QTest::newRow("unknown keys and sections")
            << QByteArray("$TAB$AutoConect=1\r\n[IRC]\r\nTLSFingerprnt=AB\r\n[Bogus]\r\nx=1\r\n") << false << 1
            << QList<QByteArray>{"Problem: morva.ini: unknown key AutoConect in [TAB0]",
                                 "Problem: morva.ini: unknown key TLSFingerprnt in [IRC]",
                                 "Problem: morva.ini: unknown section [Bogus]", "3 problems."};
        // Group names are lower-cased and repeats dropped, and each invalid name is left out with
        // one problem: of the 5 given, eu and ctf are kept and 2 problems are reported.
        QTest::newRow("groups, some not group names")
            << QByteArray("$TAB$Groups=EU,ctf,bad name,all,eu\r\n") << false << 1
            << QList<QByteArray>{"  tab 1: \"Alpha\" 127.0.0.1:$PORT$, connect on startup, session log, password "
                                 "stored, groups eu, ctf",
                                 "Problem: [TAB0] Groups: 'bad name' is not a group name: 1 to 32 of a-z, 0-9, _ and - "
                                 "(left out)",
                                 "Problem: [TAB0] Groups: 'all' is not a group name: 'all' already names every server "
                                 "(left out)",
                                 "2 problems."};
        // Three hex pairs fall short of 64 digits; with no Nick or Channel set, the IRC line shows
        // them empty.
        QTest::newRow("pinned fingerprint of the wrong length")
            << QByteArray("[IRC]\r\nIP=irc.example.org\r\nPort=6697\r\nTLS=1\r\nTLSFingerprint=AB:CD:EF\r\n") << false
            << 1
            << QList<QByteArray>{"IRC: irc.example.org:6697 with TLS, a pinned certificate, nickname , channel ",
                                 "Problem: [IRC] TLSFingerprint is not a SHA-256 fingerprint (64 hex digits)",
                                 "1 problem."};
        // Each bad value is reported together with the default used in its place (1d, 8023), and
        // the summary lines show the values in effect: the port as 8023, and admin 36H as 36h.
        QTest::newRow("web settings that cannot be served")
            << QByteArray("[WEB]\r\nEnabled=1\r\nAddress=0.0.0.0\r\nPort=70000\r\nCertFile=web\\cert.pem\r\n"
                          "ModeratorCommands=/map, /restart\r\nRequireTotp=Owner,admins\r\n"
                          "MaxBanModerator=forever\r\nMaxBanAdmin=36H\r\n")
            << false << 1
            << QList<QByteArray>{"Web console: on, 0.0.0.0:8023, without TLS",
                                 "  moderator commands: /map, /restart",
                                 "  one-time code required for: owner, admins",
                                 "  longest ban from the web: moderator 1d, admin 36h",
                                 "Problem: [WEB] MaxBanModerator 'forever' is not a duration (a whole number and s, "
                                 "m, h, d or w: 12h, 1d; empty for no limit); 1d is used",
                                 "Problem: [WEB] Port '70000' is not a port (1 to 65535); 8023 is used",
                                 "Problem: [WEB] RequireTotp names no role: 'admins' (owner, admin, moderator, viewer)",
                                 "Problem: [WEB] CertFile and KeyFile go together: TLS needs both",
                                 "Problem: [WEB] without CertFile and KeyFile the console is served only on a "
                                 "loopback address, not on 0.0.0.0",
                                 "5 problems."};
        // An address containing a space is refused; the key file that is not there is reported
        // with its full path, while the certificate written in setup passes.
        QTest::newRow("web files that cannot be read")
            << QByteArray("[WEB]\r\nAddress=my host\r\nCertFile=web\\cert.pem\r\nKeyFile=web\\gone.pem\r\n") << false
            << 1
            << QList<QByteArray>{"Web console: off, my host:8023, HTTPS with web\\cert.pem and web\\gone.pem",
                                 "Problem: [WEB] Address 'my host' is neither an IP address nor \"localhost\" (the "
                                 "console listens on an address, not a host name)",
                                 "Problem: [WEB] KeyFile $HOME$/web/gone.pem cannot be read: No such file or directory",
                                 "2 problems."};
        // Event 1 names a script that is not there, event 2 is on without a file, and tab event 7
        // names a script that is not there; timer 0 is off, so its missing script is not a
        // problem: 3 problems.
        QTest::newRow("scripts that cannot be read")
            << QByteArray("[ADMIN]\r\nEventOn1=1\r\nEventFile1=script\\gone.txt\r\nEventOn2=1\r\n$TAB$"
                          "[EVENTS0]\r\nEventOn7=1\r\nEventFile7=script\\speak.txt\r\n"
                          "[TIMERS0]\r\nTimerName0=off\r\nScriptFile0=script\\none.txt\r\nEnabled0=0\r\n")
            << false << 1
            << QList<QByteArray>{"Problem: script of event OnExit: $HOME$/script/gone.txt cannot be read: No such "
                                 "file or directory",
                                 "Problem: event OnIRCMessage is switched on but names no script",
                                 "Problem: script of tab 1 event OnPlayerSpeak: $HOME$/script/speak.txt cannot be "
                                 "read: No such file or directory",
                                 "    timer \"off\": every 0 ms, script\\none.txt, off", "3 problems."};
    }

    void reportsWhatItFoundAndItsProblems()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, otherKey);
        QFETCH(int, exitCode);
        QFETCH(QList<QByteArray>, lines);

        QTemporaryDir home;
        // Port 0 takes a free port, which the tab and the $PORT$ placeholder then use.
        QTcpServer server; // the tab's server: the check must not connect to it
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QByteArray port = QByteArray::number(server.serverPort());
        const QString otherKeyFile = home.filePath(QStringLiteral("other/secret.key"));
        if (!ini.isEmpty()) {
            // $TAB$ goes first because the tab it inserts contains $PASS$, which the second
            // replace fills in.
            ini.replace("$TAB$", tab(server.serverPort(), "$PASS$")).replace("$PASS$", m_protected);
            QVERIFY(writeFile(home.filePath(QStringLiteral("morva.ini")), ini));
            // These files are written for every row with a configuration, whether or not it names
            // them.
            QVERIFY(writeFile(home.filePath(QStringLiteral("script/load.txt")), "/say hello\r\n"));
            QVERIFY(writeFile(home.filePath(QStringLiteral("script/ads.txt")), "/say ads\r\n"));
            QVERIFY(writeFile(home.filePath(QStringLiteral("web/cert.pem")), "not checked beyond reading\r\n"));
            QVERIFY(writeFile(home.filePath(QStringLiteral("botlist.txt")), "Bot1\r\nBot2\r\n"));
            QVERIFY(writeFile(home.filePath(QStringLiteral("fav_servers.ini")),
                              "[1]\r\nName=Fav\r\nHost=10.0.0.9\r\nPort=23073\r\nPass=" + m_protected + "\r\n"));
        }
        // Taken after all setup writes, so any file the check creates, changes or removes fails
        // the final comparison.
        const QMap<QString, QByteArray> before = snapshot(home.path());

        QProcess morva;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // For otherKey the key path lies inside the data directory and does not exist, so no
        // protected password can be decrypted.
        env.insert(QStringLiteral("MORVA_KEY_FILE"), otherKey ? otherKeyFile : m_key);
        env.remove(QStringLiteral("MORVA_HOME"));
        morva.setProcessEnvironment(env);
        morva.start(binaryDir() + QStringLiteral("/src/app/morva"),
                    {QStringLiteral("--check-config"), QStringLiteral("--home"), home.path()});
        QVERIFY(morva.waitForFinished(30000));
        const QByteArray out = morva.readAllStandardOutput();
        const QList<QByteArray> report = out.split('\n');
        // A crash fails here, before the exit code is compared.
        QCOMPARE(morva.exitStatus(), QProcess::NormalExit);
        QVERIFY2(morva.exitCode() == exitCode, out);
        for (QByteArray line : lines) {
            line.replace("$HOME$", home.path().toLocal8Bit())
                .replace("$OTHERKEY$", otherKeyFile.toLocal8Bit())
                .replace("$PORT$", port);
            QVERIFY2(report.contains(line), line + "\n--- report:\n" + out);
        }
        // The last expected line, the summary, must also be the last line of the output.
        QVERIFY2(out.endsWith(lines.constLast() + '\n'), out);

        // The test never accepts connections, so any attempt by the check would still be pending
        // here.
        QVERIFY2(!server.hasPendingConnections(), "the check connected to a server");
        QCOMPARE(snapshot(home.path()), before); // nothing written, no key made, no lock left
    }

    // The scripts of the events and timers that are on are read as --check-script reads them for their
    // event: each error (a line that will not do what it says) is a problem, a warning is not.
    void scriptErrorsAreProblems()
    {
        QTemporaryDir home;
        // The global event, tab event 7 and the timer are all on, so all three scripts are read.
        QVERIFY(writeFile(home.filePath(QStringLiteral("morva.ini")),
                          "[ADMIN]\r\nEventOn0=1\r\nEventFile0=script\\load.txt\r\n[TAB0]\r\nName=A\r\n"
                          "Host=127.0.0.1\r\nPort=23073\r\n[EVENTS0]\r\nEventOn7=1\r\nEventFile7=script\\speak.txt\r\n"
                          "[TIMERS0]\r\nTimerName0=ads\r\nScriptFile0=script\\ads.txt\r\nInterval0=60000\r\n"
                          "Enabled0=1\r\n"));
        // load.txt has a stray endif, yet the expected output lists no problem for it, so the
        // check must treat it as no more than a warning.
        QVERIFY(writeFile(home.filePath(QStringLiteral("script/load.txt")), "/say hello\r\nendif\r\n"));
        QVERIFY(writeFile(home.filePath(QStringLiteral("script/speak.txt")),
                          "/say $PLAYER_NAME said $MESSAGE\r\n/say $ADMIN_IP\r\n"));
        // TIMER with only two arguments gives the ads.txt:2 problem.
        QVERIFY(writeFile(home.filePath(QStringLiteral("script/ads.txt")), "/say ads\r\nTIMER again 1 60\r\n"));
        QProcess morva;
        morva.start(binaryDir() + QStringLiteral("/src/app/morva"),
                    {QStringLiteral("--check-config"), QStringLiteral("--home"), home.path()});
        QVERIFY(morva.waitForFinished(30000));
        const QByteArray out = morva.readAllStandardOutput();
        QVERIFY2(morva.exitCode() == 1, out);
        const QByteArray script = home.path().toLocal8Bit() + "/script/";
        const QList<QByteArray> problems{
            "Problem: script of tab 1 event OnPlayerSpeak: " + script +
                "speak.txt:2: OnPlayerSpeak does not supply $ADMIN_IP: the text stays as written",
            "Problem: script of tab 1 timer \"ads\": " + script +
                "ads.txt:2: TIMER needs a name, a repeat value, an interval in seconds and a script file, separated "
                "by single spaces: the line does nothing",
            "2 problems."};
        // Comparing against the joined list fixes the order of the problems and requires that
        // nothing follows the summary.
        QVERIFY2(out.endsWith(problems.join('\n') + '\n'), out);
    }

    // Run as the service's user, a file it cannot read is a problem, not a crash or a silent pass.
    void aFileThatCannotBeReadIsAProblem()
    {
        // Root can read the file whatever its permissions, so the check would find no problem.
        if (::geteuid() == 0)
            QSKIP("root reads every file; the permission check needs another user");
        QTemporaryDir home;
        const QString ini = home.filePath(QStringLiteral("morva.ini"));
        QVERIFY(writeFile(ini, "[TAB0]\r\nName=A\r\n"));
        // Leaves the owner only write permission, so the process cannot read the file it must
        // check.
        QVERIFY(QFile::setPermissions(ini, QFileDevice::WriteOwner));
        QProcess morva;
        morva.start(binaryDir() + QStringLiteral("/src/app/morva"),
                    {QStringLiteral("--check-config"), QStringLiteral("--home"), home.path()});
        QVERIFY(morva.waitForFinished(30000));
        QCOMPARE(morva.exitCode(), 1);
        // Only the start of the message is fixed; the reason after the colon comes from the
        // system.
        QVERIFY(morva.readAllStandardOutput().contains("Problem: configuration " + ini.toLocal8Bit() +
                                                       " cannot be read: "));
    }
};

// Runs without a GUI application; the tests need only processes, files and a TCP server.
QTEST_GUILESS_MAIN(TestCheckConfig)
#include "tst_check_config.moc"
