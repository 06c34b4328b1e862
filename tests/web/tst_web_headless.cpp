// The web console of the running headless program: turned on by [WEB] in morva.ini, where it listens
// said on standard error, a browser's command reaching a soldat-sim server and its audit row naming the
// web user; and a refused address said as an error while the rest runs on.
#include "web_client.h"

#include "support/test_files.h"
#include "support/test_paths.h"

#include "soldat-sim/sim_server.h"
#include "web/account_store.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <sodium.h>

using morva::test::WebClient;

// Each test launches the real program as a separate process in headless mode and checks it only
// from outside: its output streams, the simulator and HTTP.
class TestWebHeadless : public QObject {
    Q_OBJECT
private:
    // Home directory of the launched program, holding morva.ini, the lists, the account store and
    // the key file; it is removed with the test object.
    QTemporaryDir m_home;
    QProcess m_morva;
    // Standard output and standard error are collected chunk by chunk from the readyRead signals;
    // startMorva clears both.
    QByteArray m_out;
    QByteArray m_err;

    // Listening on port 0 lets the system pick a free loopback port, which is read back and
    // released when probe goes out of scope; it returns 0 if listening fails.
    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
    }

    void writeIni(quint16 simPort, const QByteArray& address, quint16 webPort)
    {
        // CRLF INI file: tab 0 logs in to the simulator on loopback at startup and keeps its
        // password, Refresh=0 is set under ADMIN, and the WEB section turns the console on at the
        // given address and port.
        morva::test::writeFile(m_home.path() + "/morva.ini",
                               "[ADMIN]\r\nRefresh=0\r\n[TAB0]\r\nSavePass=1\r\nName=Main\r\nHost=127.0.0.1\r\nPort=" +
                                   QByteArray::number(simPort) +
                                   "\r\nPass=)=&]P<V5C<F5T\r\nAutoConnect=1\r\n[WEB]\r\nEnabled=1\r\nAddress=" +
                                   address + "\r\nPort=" + QByteArray::number(webPort) + "\r\n");
        // Empty bot and map lists are written next to morva.ini.
        morva::test::writeFile(m_home.path() + "/botlist.txt", "");
        morva::test::writeFile(m_home.path() + "/maplist.txt", "");
    }

    void startMorva()
    {
        m_out.clear();
        m_err.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The key file path is placed inside the temporary home, and MORVA_HOME is removed so that
        // only the --home argument chooses the home.
        env.insert(QStringLiteral("MORVA_KEY_FILE"), m_home.path() + QStringLiteral("/key/secret.key"));
        env.remove(QStringLiteral("MORVA_HOME"));
        m_morva.setProcessEnvironment(env);
        m_morva.setProgram(morva::test::binaryDir() + QStringLiteral("/src/app/morva"));
        m_morva.setArguments({QStringLiteral("--headless"), QStringLiteral("--home"), m_home.path()});
        // These connections are made at each start and removed in stopMorva, so a second start
        // does not add each chunk twice.
        connect(&m_morva, &QProcess::readyReadStandardOutput, this,
                [this] { m_out += m_morva.readAllStandardOutput(); });
        connect(&m_morva, &QProcess::readyReadStandardError, this, [this] { m_err += m_morva.readAllStandardError(); });
        m_morva.start();
        QVERIFY(m_morva.waitForStarted(10000));
    }

    void stopMorva()
    {
        ::kill(pid_t(m_morva.processId()), SIGTERM);
        QVERIFY(m_morva.waitForFinished(20000));
        QCOMPARE(m_morva.exitCode(), 0);
        // Drops every connection from the process to this object, including the two made in
        // startMorva.
        m_morva.disconnect(this);
    }

private Q_SLOTS:
    // libsodium must be initialised before the account store uses it; a negative result means
    // failure.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void servesTheConsoleAndAuditsAWebCommand()
    {
        soldatsim::SimServer sim("topsecret");
        QVERIFY(sim.listen());
        const quint16 port = freePort();
        writeIni(sim.port(), "127.0.0.1", port);
        {
            // The store lives only in this block, so the account is saved and the store destroyed
            // before the program starts and reads the file.
            morva::AccountStore store(morva::AccountStore::defaultPath(m_home.path()));
            QString error;
            QVERIFY(store.load(error));
            QVERIFY(store.addUser(QStringLiteral("alice"), morva::WebRole::Moderator, "alice-pass-42"));
            QVERIFY2(store.save(error), qPrintable(error));
        }
        startMorva();
        // The program announces on standard error the address where the console listens.
        const QByteArray where = "morva: info: web console at http://127.0.0.1:" + QByteArray::number(port) + "/";
        QVERIFY2(QTest::qWaitFor([&] { return m_err.contains(where); }, 20000), m_err.constData());
        // This output line shows that the tab logged in to the simulator, so commands can reach
        // it.
        QVERIFY(QTest::qWaitFor([&] { return m_out.contains("Succesfully logged in."); }, 20000));

        WebClient c(QStringLiteral("http://127.0.0.1:%1").arg(port));
        QCOMPARE(c.login(QStringLiteral("alice"), QStringLiteral("alice-pass-42")).status, 200);
        QCOMPARE(c.post(QStringLiteral("/api/servers/1/command"), {{"text", "/kick 4"}}).status, 200);
        // A moderator may kick but not ban; the refused ban must never reach the simulator, as the
        // check below confirms.
        QCOMPARE(c.post(QStringLiteral("/api/servers/1/command"), {{"text", "/ban 10.0.0.4"}}).status, 403);
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines().contains("/kick 4"), 10000);
        QVERIFY(!sim.receivedLines().contains("/ban 10.0.0.4"));
        // Audit rows are filtered by the origin "web alice", with its space URL-encoded.
        const auto audit = c.get(QStringLiteral("/api/history/audit?origin=web%20alice"));
        QCOMPARE(audit.status, 200);
        bool found = false;
        for (const QJsonValue& v : audit.object().value(QLatin1String("actions")).toArray())
            found = found || (v[QLatin1String("line")].toString() == QLatin1String("/kick 4") &&
                              v[QLatin1String("server")].toString() == QLatin1String("Main"));
        QVERIFY2(found, audit.body.constData());
        // Neither the password nor the session cookie reaches the program's output.
        const QByteArray cookie = c.cookieHeader().mid(QByteArray("morva_session=").size());
        QVERIFY(!cookie.isEmpty());
        // Stopping first means all the output has been collected before it is searched.
        stopMorva();
        for (const QByteArray& out : {m_out, m_err}) {
            QVERIFY(!out.contains("alice-pass-42"));
            QVERIFY(!out.contains(cookie));
        }
    }

    void aRefusedAddressIsAnErrorAndTheRestRunsOn()
    {
        soldatsim::SimServer sim("topsecret");
        QVERIFY(sim.listen());
        // Binding every address is refused because the console would serve without TLS; the tab
        // still logs in, so the rest of the program keeps running.
        writeIni(sim.port(), "0.0.0.0", freePort());
        startMorva();
        QVERIFY2(QTest::qWaitFor([&] { return m_err.contains("morva: error: web console: not serving"); }, 20000),
                 m_err.constData());
        QVERIFY(m_err.contains("without TLS"));
        QVERIFY(QTest::qWaitFor([&] { return m_out.contains("Succesfully logged in."); }, 20000));
        stopMorva();
    }
};

QTEST_GUILESS_MAIN(TestWebHeadless)
#include "tst_web_headless.moc"
