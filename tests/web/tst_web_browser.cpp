// The web console end to end in a real browser: morva --headless serving it, a simulated game
// server on tab 1, and headless Chromium driven by Selenium (tests/web/web_browser.py) logging in as
// a moderator, as a viewer and as an owner with a one-time code. The script asks this test to act on
// the simulated server and to say what the server received; it also takes the screenshots shown in
// docs/WEB.md and docs/images (the charts, from a month of player counts this test puts in the history).
#include "support/irc_test_client.h"
#include "support/ngircd_fixture.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include "history/sqlite_history_store.h"
#include "soldat-sim/sim_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <csignal>

using morva::test::binaryDir;
using morva::test::sourceDir;
using morva::test::writeFile;

namespace {

const QByteArray Password = "correct horse battery";
const QByteArray ImgName = "<img src=x onerror=alert(1)>";
const QByteArray SvgName = "<svg onload=alert(1)>";

bool canRun(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A PNG file's width and height from its header; an empty size for anything else.
QSize pngSize(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return {};
    const auto be32 = [&](int at) { return qFromBigEndian<quint32>(head.constData() + at); };
    return QSize(int(be32(16)), int(be32(20)));
}

// A month of player counts, one every ten minutes, for the tab's server and three others, each with
// its own evening peak; the tab's own refreshes add to it once MORVA runs.
bool fillPlayerCounts(const QString& file, const QString& simEndpoint)
{
    const QList<morva::HistoryServer> servers{{QStringLiteral("Sim"), simEndpoint},
                                              {QStringLiteral("Alpha EU"), QStringLiteral("10.0.0.1:23073")},
                                              {QStringLiteral("Bravo US"), QStringLiteral("10.0.0.2:23073")},
                                              {QStringLiteral("Charlie CTF"), QStringLiteral("10.0.0.3:23073")}};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 end = now - now % 600 - 600;
    morva::HistoryBatch batch;
    for (int s = 0; s < servers.size(); ++s)
        for (qint64 t = end - 30 * 86400; t <= end; t += 600) {
            const double hour = double((t + s * 5 * 3600) % 86400) / 3600.0;
            const double weekend = (t / 86400 + s) % 7 < 2 ? 1.3 : 1.0;
            const double wave = std::sin((hour - 14) * M_PI / 12);
            const int noise = int((t / 3600 * 7 + s * 13) % 3) - 1;
            const int players = int(std::lround(weekend * (12 - 2 * s + (10 - 2 * s) * wave))) + noise;
            batch.samples.append(morva::PlayerSample{t, servers[s], std::clamp(players, 0, 32)});
        }
    morva::SqliteHistoryStore store(file);
    return store.open() && store.write(batch);
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

class TestWebBrowser : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QProcess m_morva;
    QByteArray m_out;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MORVA_KEY_FILE"), m_home.path() + QStringLiteral("/key/secret.key"));
        env.remove(QStringLiteral("MORVA_HOME"));
        return env;
    }

    QString morvaPath() const { return binaryDir() + QStringLiteral("/src/app/morva"); }

    void addUser(const QByteArray& name, const QByteArray& role)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(morvaPath(), {"--home", m_home.path(), "--add-user", QString::fromLatin1(name), "--role",
                              QString::fromLatin1(role)});
        QVERIFY(p.waitForStarted(10000));
        p.write(Password + "\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }

private Q_SLOTS:
    void cleanup()
    {
        if (m_morva.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_morva.processId()), SIGTERM);
            if (!m_morva.waitForFinished(15000))
                m_morva.kill();
        }
    }

    void everyRoleInChromium()
    {
        if (!QFile::exists("/usr/bin/chromium") || !QFile::exists("/usr/bin/chromedriver"))
            QSKIP("chromium and chromedriver are not installed (scripts/setup installs them)");
        if (!canRun("/usr/bin/python3", {"-c", "import selenium"}))
            QSKIP("Selenium for /usr/bin/python3 is not installed (scripts/setup installs python3-selenium)");
        QVERIFY(m_home.isValid());

        soldatsim::SimServer sim("topsecret");
        QVERIFY(sim.listen());
        // Names longer than the refresh packet's field are cut there; console lines carry them whole.
        const QList<std::pair<QByteArray, quint8>> players{{SvgName, 1}, {"Bob", 2}, {ImgName, 3}};
        for (const auto& [name, number] : players) {
            soldatsim::SimPlayer p;
            p.name = name;
            p.number = number;
            p.team = number == 2 ? 2 : 1;
            p.ping = 40 * number;
            p.ip = {127, 0, 0, number};
            QVERIFY(sim.addPlayer(p, number) != 0);
        }

        // The IRC console's side: a channel with someone in it, whom the bot will hear.
        morva::test::NgircdFixture irc;
        QVERIFY2(irc.start({{"#chan", {}}}), qPrintable(irc.errorString()));
        morva::test::IrcTestClient ircUser("watcher");
        QVERIFY(ircUser.connectTo(irc.port()));
        QVERIFY(ircUser.join("#chan"));

        addUser("mod", "moderator");
        addUser("view", "viewer");
        addUser("own", "owner");
        if (QTest::currentTestFailed())
            return;
        // The owner's one-time codes: the secret as `--totp` prints it for a script.
        QByteArray totpSecret;
        {
            QProcess totp;
            totp.setProcessEnvironment(environment());
            totp.start(morvaPath(), {"--home", m_home.path(), "--totp", "own"});
            totp.closeWriteChannel();
            QVERIFY(totp.waitForFinished(30000));
            QVERIFY2(totp.exitCode() == 0, totp.readAllStandardError().constData());
            for (const QByteArray& line : totp.readAllStandardOutput().split('\n'))
                if (line.startsWith("Secret: "))
                    totpSecret = line.mid(8).trimmed();
            QVERIFY(!totpSecret.isEmpty());
        }

        QVERIFY(fillPlayerCounts(m_home.path() + "/history.db", "127.0.0.1:" + QString::number(sim.port())));
        const quint16 webPort = freePort();
        QVERIFY(webPort != 0);
        // The password is stored as earlier releases did: ")=&]P<V5C<F5T" is "topsecret" UU-encoded.
        writeFile(m_home.path() + "/morva.ini",
                  "[ADMIN]\r\nRefresh=1\r\nRefreshTime=2\r\n[TAB0]\r\nSavePass=1\r\nName=Sim\r\nHost=127.0.0.1\r\n"
                  "Port=" +
                      QByteArray::number(sim.port()) +
                      "\r\nPass=)=&]P<V5C<F5T\r\nAutoConnect=1\r\n[WEB]\r\nEnabled=1\r\nAddress=127.0.0.1\r\nPort=" +
                      QByteArray::number(webPort) +
                      "\r\n[IRC]\r\nIP=127.0.0.1\r\nPort=" + QByteArray::number(irc.port()) +
                      "\r\nNick=webbot\r\nAltNick=webbot2\r\nChannel=#chan\r\nQNetAuth=0\r\n");
        writeFile(m_home.path() + "/botlist.txt", "");
        writeFile(m_home.path() + "/maplist.txt", "");

        m_morva.setProcessEnvironment(environment());
        m_morva.setProcessChannelMode(QProcess::MergedChannels);
        connect(&m_morva, &QProcess::readyRead, this, [this] { m_out += m_morva.readAll(); });
        m_morva.start(morvaPath(), {"--headless", "--home", m_home.path()});
        QVERIFY(m_morva.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(sim.adminCount() > 0, 60000);
        const auto listening = [&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, webPort);
            return s.waitForConnected(1000);
        };
        QVERIFY2(QTest::qWaitFor(listening, 60000), m_out.constData());
        m_morva.write("#irc\n");
        QVERIFY(!ircUser.waitForLine(":webbot!* JOIN *#chan", 30000).isEmpty());

        QString shots = qEnvironmentVariable("MORVA_WEB_SCREENSHOTS");
        if (shots.isEmpty())
            shots = binaryDir() + "/web-screenshots";
        QDir().mkpath(shots);
        for (const char* file :
             {"/web-server-desktop.png", "/web-server-phone.png", "/web-chart.png", "/web-fleet.png", "/failure.png"})
            QFile::remove(shots + file);

        // The script's requests, one a line, each answered with "ok" or "fail ...".
        QProcess browser;
        QByteArray requests, log;
        connect(&browser, &QProcess::readyReadStandardError, this, [&] { log += browser.readAllStandardError(); });
        connect(&browser, &QProcess::readyReadStandardOutput, this, [&] {
            requests += browser.readAllStandardOutput();
            for (qsizetype end; (end = requests.indexOf('\n')) >= 0;) {
                const QByteArray request = requests.left(end);
                requests.remove(0, end + 1);
                log += "request: " + request + "\n";
                QByteArray answer = "ok";
                if (request.startsWith("chat ")) {
                    const QList<QByteArray> parts = request.mid(5).split('|');
                    sim.chat(parts.value(0), parts.mid(1).join('|'));
                } else if (request.startsWith("irc ")) {
                    ircUser.say("#chan", request.mid(4));
                } else if (request.startsWith("received ")) {
                    const QByteArray line = request.mid(9);
                    if (!QTest::qWaitFor([&] { return sim.receivedLines().contains(line); }, 15000))
                        answer = "fail the server did not receive it";
                } else if (request.startsWith("not-received ")) {
                    if (sim.receivedLines().contains(request.mid(13)))
                        answer = "fail the server received it";
                } else {
                    answer = "fail unknown request";
                }
                browser.write(answer + "\n");
            }
        });
        browser.start("/usr/bin/python3", {sourceDir() + "/tests/web/web_browser.py",
                                           "http://127.0.0.1:" + QString::number(webPort), shots});
        QVERIFY(browser.waitForStarted(10000));
        browser.write(Password + "\n" + totpSecret + "\n");
        QVERIFY2(QTest::qWaitFor([&] { return browser.state() == QProcess::NotRunning; }, 300000), log.constData());
        log += browser.readAllStandardError();
        // The whole story, for when a message here is cut short: the browser's steps and morva's output.
        writeFile(binaryDir() + "/web-browser.log", log + "\nmorva:\n" + m_out);
        QVERIFY2(browser.exitStatus() == QProcess::NormalExit && browser.exitCode() == 0,
                 (log + "\nmorva:\n" + m_out.right(4000)).constData());

        // What the browser did reached the server as the moderator's commands, and the viewer's did not.
        QVERIFY(sim.receivedLines().contains("/kick 2"));
        QVERIFY(!sim.receivedLines().contains("/kick 1"));
        QCOMPARE(pngSize(shots + "/web-server-desktop.png"), QSize(1280, 800));
        QCOMPARE(pngSize(shots + "/web-server-phone.png"), QSize(390, 844));
        QCOMPARE(pngSize(shots + "/web-chart.png"), QSize(1280, 800));
        QCOMPARE(pngSize(shots + "/web-fleet.png"), QSize(1280, 800));
    }
};

QTEST_GUILESS_MAIN(TestWebBrowser)
#include "tst_web_browser.moc"
