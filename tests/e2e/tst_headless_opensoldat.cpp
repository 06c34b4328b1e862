// morva --headless against the real OpenSoldat dedicated server, end to end: a minute of
// refreshes, bots, the echoes of "/balance" and "/kickall", a wrong password, a server restart.
#include "support/opensoldat_server.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using morva::test::binaryDir;
using morva::test::OpenSoldatServer;
using morva::test::writeFile;

namespace {

// A console line without its time prefix.
QByteArray shownText(const QByteArray& line)
{
    return line.mid(11);
}

} // namespace

class TestHeadlessOpenSoldat : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QProcess m_morva;
    QByteArray m_out;

    // Output lines "TAB\tNAME\tTEXT" of tab 1 whose text is exactly text.
    int count(const QByteArray& tab, const QByteArray& text) const
    {
        int n = 0;
        for (const QByteArray& line : m_out.split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            n += f.size() == 3 && f[0] == tab && shownText(f[2]) == text ? 1 : 0;
        }
        return n;
    }
    // The first output line of the tab whose text starts with prefix.
    QByteArray first(const QByteArray& tab, const QByteArray& prefix) const
    {
        for (const QByteArray& line : m_out.split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() == 3 && f[0] == tab && shownText(f[2]).startsWith(prefix))
                return shownText(f[2]);
        }
        return {};
    }
    bool seen(const QByteArray& text, int times = 1, int ms = 15000)
    {
        if (QTest::qWaitFor([&] { return count("1", text) >= times; }, ms))
            return true;
        qWarning().noquote() << "waited for" << text << "in:\n" << m_out.right(4000);
        return false;
    }

private Q_SLOTS:
    void administersTheRealServer()
    {
        if (OpenSoldatServer::runServer().isEmpty())
            QSKIP("the OpenSoldat server (../shared/opensoldat/run-server) is not installed");
        OpenSoldatServer server;
        const quint16 port = OpenSoldatServer::freePort();
        QVERIFY(port != 0);
        if (!server.start(port, "topsecret"))
            QSKIP(qPrintable(server.skipReason()));

        const QByteArray p = QByteArray::number(port);
        // Earlier releases stored the password UU-encoded: ")=&]P<V5C<F5T" is "topsecret".
        writeFile(m_home.path() + "/morva.ini",
                  "[ADMIN]\r\nRefresh=1\r\nRefreshTime=2\r\n[TAB0]\r\nSavePass=1\r\nLogging=1\r\nName=Real\r\n"
                  "Host=127.0.0.1\r\nPort=" +
                      p +
                      "\r\nPass=)=&]P<V5C<F5T\r\nAutoRetry=1\r\nAutoConnect=1\r\n[EVENTS0]\r\n"
                      "EventFile2=script\\connect.txt\r\nEventOn2=1\r\nEventFile12=script\\refresh.txt\r\n"
                      "EventOn12=1\r\n[TAB1]\r\nSavePass=1\r\nLogging=1\r\nName=Wrong\r\nHost=localhost\r\nPort=" +
                      p + "\r\nPass=)8F%D8F%D8F%D\r\nAutoRetry=1\r\nAutoConnect=1\r\n[EVENTS1]\r\n");
        writeFile(m_home.path() + "/script/connect.txt", "write connected to $SERVER_PORT\r\n");
        writeFile(m_home.path() + "/script/refresh.txt",
                  "write refresh $MAP $ALPHA_PLAYERS $BRAVO_PLAYERS of $MAXPLAYERS\r\n");
        writeFile(m_home.path() + "/botlist.txt", "");
        writeFile(m_home.path() + "/maplist.txt", "");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVA_KEY_FILE"), m_home.path() + QStringLiteral("/key/secret.key"));
        env.remove(QStringLiteral("MORVA_HOME"));
        m_morva.setProcessEnvironment(env);
        connect(&m_morva, &QProcess::readyReadStandardOutput, this,
                [this] { m_out += m_morva.readAllStandardOutput(); });
        m_morva.start(binaryDir() + QStringLiteral("/src/app/morva"),
                      {QStringLiteral("--headless"), QStringLiteral("--home"), m_home.path()});
        QVERIFY(m_morva.waitForStarted(10000));

        QVERIFY(seen("Welcome, you are in command of the server now."));
        QVERIFY(seen("connected to " + p));
        QVERIFY(seen("refresh ctf_Ash 0 0 of 24"));
        // The first refresh after connecting already knows the player limit.
        QCOMPARE(first("1", "refresh "), QByteArray("refresh ctf_Ash 0 0 of 24"));
        // The second tab's password ("badbadbad") is wrong: said once by the server, and not tried
        // again. It names the host differently, as tabs of one address share one login.
        const bool rejectedOnce = QTest::qWaitFor([&] { return count("2", "Invalid password.") == 1; }, 15000);
        if (!rejectedOnce)
            qWarning().noquote() << "tab 2 was not rejected once in:\n" << m_out.right(4000);
        QVERIFY(rejectedOnce);

        m_morva.write("1 /addbot1 Kruger\n1 /addbot2 Dutch\n1 /addbot1 Sniper\n1 /addbot1 Danko\n");
        QVERIFY(seen("Kruger has joined alpha team."));
        QVERIFY(seen("Dutch has joined bravo team."));
        QVERIFY(seen("refresh ctf_Ash 3 1 of 24"));

        // A minute of refreshes every two seconds.
        QVERIFY(QTest::qWaitFor([&] { return count("1", "refresh ctf_Ash 3 1 of 24") >= 30; }, 120000));

        // "/balance" echoed with the admin's address is still the balance: one bot goes to Bravo.
        m_morva.write("1 /balance\n");
        QVERIFY(seen("/balance (127.0.0.1)"));
        QVERIFY(seen("/say Teams balanced. (127.0.0.1)"));
        QVERIFY(seen("refresh ctf_Ash 2 2 of 24"));

        // Typed as admins type them: the whole message with its quotes reaches the player, the
        // kill kills, and a value the server would read as 0 is not sent.
        m_morva.write("1 /pm 1 meet at \"the flag\" now\n1 /kill 2\n1 /respawntime 2s\n1 /respawntime\n");
        QVERIFY(seen("(PM) To: Kruger From: Server Admin Message: meet at \"the flag\" now"));
        QVERIFY(seen("Dutch killed by admin"));
        QVERIFY(seen("Not sent: /respawntime takes a number of seconds from 0 to 35791394 (such as 1.5) on "
                     "OpenSoldat, not \"2s\"."));
        QVERIFY(seen("sv_respawntime is \"180\" (Respawn time in ticks (60 ticks = 1 second))"));

        m_morva.write("1 /kickall PASS\n");
        QVERIFY(seen("Kruger has been kicked."));
        QVERIFY(seen("Dutch has been kicked."));
        m_morva.write("1 /password\n");
        QVERIFY(seen("sv_password is \"PASS\" (Sets game password)"));
        QVERIFY(seen("refresh ctf_Ash 0 0 of 24"));

        // Every line of the minute is a line the server wrote: no packet bytes, no stray refresh line.
        for (const QByteArray& line : m_out.split('\n')) {
            for (char c : shownText(line.mid(line.lastIndexOf('\t') + 1)))
                QVERIFY2(quint8(c) >= 0x20, line.toPercentEncoding().constData());
            QVERIFY2(!line.endsWith("\tREFRESHX"), line.constData());
        }
        QCOMPARE(count("2", "Invalid password."), 1);
        QVERIFY(!m_out.contains("topsecret"));

        // The server goes away and comes back: the lost connection, then the automatic reconnect.
        server.stop();
        QVERIFY(seen("Connection to the server lost"));
        if (!server.start(port, "topsecret"))
            QFAIL(qPrintable(server.skipReason()));
        QVERIFY(seen("Welcome, you are in command of the server now.", 2, 30000));
        QVERIFY(seen("connected to " + p, 2));

        m_morva.write("#quit\n");
        QVERIFY(m_morva.waitForFinished(15000));
        QCOMPARE(m_morva.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHeadlessOpenSoldat)
#include "tst_headless_opensoldat.moc"
