// morva --headless against the real OpenSoldat dedicated server: MORVA's ban list typed on standard
// input. A bot named on the list is kicked as it joins, an HWID ban places the server's own /banhw
// and its end lifts it, OpenSoldat's /tempban is a MORVA ban, and a target that is nothing is refused.
#include "support/opensoldat_server.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using morva::test::binaryDir;
using morva::test::OpenSoldatServer;
using morva::test::writeFile;

class TestHeadlessBans : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QProcess m_morva;
    QByteArray m_out;

    // Whether tab 1 printed a line whose text (after the time prefix) starts with `text`.
    bool has(const QByteArray& text) const
    {
        for (const QByteArray& line : m_out.split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() == 3 && f[0] == "1" && f[2].mid(11).startsWith(text))
                return true;
        }
        return false;
    }
    bool seen(const QByteArray& text, int ms = 15000)
    {
        if (QTest::qWaitFor([&] { return has(text); }, ms))
            return true;
        qWarning().noquote() << "waited for" << text << "in:\n" << m_out.right(3000);
        return false;
    }

private Q_SLOTS:
    void bansOnTheRealServer()
    {
        if (OpenSoldatServer::runServer().isEmpty())
            QSKIP("the OpenSoldat server (../shared/opensoldat/run-server) is not installed");
        OpenSoldatServer server;
        const quint16 port = OpenSoldatServer::freePort();
        QVERIFY(port != 0);
        if (!server.start(port, "topsecret", {"-sv_pauseonidle", "0"}))
            QSKIP(qPrintable(server.skipReason()));
        // ")=&]P<V5C<F5T" is "topsecret" as morva.ini keeps it.
        writeFile(m_home.path() + "/morva.ini",
                  "[ADMIN]\r\nRefresh=1\r\nRefreshTime=2\r\n[TAB0]\r\nSavePass=1\r\nName=Real\r\nHost=127.0.0.1\r\n"
                  "Port=" +
                      QByteArray::number(port) + "\r\nPass=)=&]P<V5C<F5T\r\nAutoConnect=1\r\n[EVENTS0]\r\n");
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

        // A bot has no join line: the refresh after the command catches it.
        m_morva.write("1 /mban Dutch 1h teamkills\n");
        QVERIFY(seen("Banned: ["));
        m_morva.write("1 /addbot2 Dutch\n");
        QVERIFY(seen("Dutch has been kicked."));
        QVERIFY(seen("Ban list: Dutch kicked"));

        // The server's own HWID ban, placed with MORVA's and lifted by its end.
        m_morva.write("1 /mban hwid:ABCDEF12345 3s cheats\n");
        QVERIFY(seen("HWID ABCDEF12345 banned"));
        QVERIFY(seen("HWID ABCDEF12345 unbanned"));
        m_morva.write("1 /mbans\n");
        QVERIFY(seen("1 bans in force (of 1), 0 exemptions"));

        // OpenSoldat has no timed ban: /tempban is MORVA's, its IP ban placed and lifted with it.
        m_morva.write("1 /tempban 5 10.20.30.40\n");
        QVERIFY(seen("IP number 10.20.30.40 banned"));
        m_morva.write("1 /munban 10.20.30.40 appeal\n");
        QVERIFY(seen("IP number 10.20.30.40 unbanned"));

        m_morva.write("1 /mban 10.1.0.0/8\n1 /mban 300.1.1.1\n");
        QVERIFY(seen("'10.1.0.0/8' has host bits set: the range is written 10.0.0.0/8"));
        QVERIFY(seen("'300.1.1.1' is not an IPv4 address or range"));

        m_morva.write("#quit\n");
        QVERIFY(m_morva.waitForFinished(15000));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessBans)
#include "tst_headless_bans.moc"
