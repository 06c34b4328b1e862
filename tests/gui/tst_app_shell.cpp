#include "support/http_test_server.h"
#include "support/scripted_prompter.h"
#include "support/test_certificates.h"

#include "core/connection_manager.h"
#include "core/virtual_time.h"
#include "gui/app_shell.h"
#include "gui/irc_page.h"
#include "gui/main_window.h"
#include "gui/player_list_view.h"
#include "irc/irc_relay.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"
#include "update/update_check.h"
#include "web/web_console.h"
#include "web/web_console_host.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace morva;

namespace {

struct Shell {
    QTemporaryDir home;
    VirtualTime time;
    test::ScriptedPrompter prompter;
    soldatsim::SimServer sim{"pw"};
    std::unique_ptr<Engine> engine;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<WebConsoleHost> web;

    Shell()
    {
        sim.listen();
        engine = std::make_unique<Engine>(DataDir(home.path()), time, time, prompter);
        engine->enableServices();
        const int s = engine->servers().create();
        Server& slot = engine->servers().at(s);
        slot.rename("Main");
        slot.setHost("127.0.0.1");
        slot.setPort(sim.port());
        slot.setPassword("pw");
        // "OnExit" says goodbye on the server: it can only do so before the sessions close.
        QDir().mkpath(home.path() + "/script");
        QFile f(home.path() + "/script/exit.txt");
        f.open(QIODevice::WriteOnly);
        f.write("/say bye\r\n");
        f.close();
        engine->config().EventFile[EvOnExit] = "script\\exit.txt";
        engine->config().EventOn[EvOnExit] = true;
        window = std::make_unique<MainWindow>(*engine);
        shell = std::make_unique<AppShell>(*engine, *window, home.path() + "/morva-exe");
        // Wired as the program wires it beside the window.
        web = std::make_unique<WebConsoleHost>(*engine, WebConsoleHost::toConsole(*engine));
        QObject::connect(shell.get(), &AppShell::startedUp, web.get(), &WebConsoleHost::start);
        QObject::connect(shell.get(), &AppShell::closing, web.get(), &WebConsoleHost::stop);
        window->show();
    }
    QByteArray read(const QString& name)
    {
        QFile f(home.path() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool connect()
    {
        engine->connections().connectStored(0);
        return QTest::qWaitFor([&] { return sim.receivedLines().contains("/maxrespawntime"); }, 5000);
    }
};

// The console lines of server 0 that speak of the web console, without their time.
QList<QByteArray> webLines(Engine& engine)
{
    QList<QByteArray> lines;
    for (const ConsoleLine& line : engine.servers().at(0).console().lines())
        if (const qsizetype at = line.text.indexOf("Web console"); at >= 0)
            lines.append(line.text.mid(at));
    return lines;
}

// The HTTP status of a GET, or -1 when nothing answers.
int httpStatus(const QString& url)
{
    QNetworkAccessManager net;
    std::unique_ptr<QNetworkReply> reply(net.get(QNetworkRequest(QUrl(url))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return -2;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : -1;
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

class TestAppShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answeringNoKeepsEverything()
    {
        Shell s;
        QVERIFY(s.connect());
        s.prompter.answers = {false};
        QVERIFY(!s.window->close());
        QCOMPARE(s.prompter.asked.value(0).text, QByteArray("You are still connected. Exit anyway?"));
        QVERIFY(s.engine->servers().at(0).connected());
        QVERIFY(!QFile::exists(s.home.path() + "/morva.ini"));
        // The refused close has already said goodbye: "OnExit" comes before the question.
        QTRY_VERIFY_WITH_TIMEOUT(s.sim.receivedLines().contains("/say bye"), 5000);
    }

    void closingRunsExitThenClosesSessionsThenSaves()
    {
        Shell s;
        QVERIFY(s.connect());
        s.prompter.answers = {true};
        QVERIFY(s.window->close());
        QVERIFY(!s.engine->servers().at(0).connected());
        QTRY_VERIFY_WITH_TIMEOUT(s.sim.receivedLines().contains("/say bye"), 5000);
        const QByteArray log = s.read("logs/Main.txt");
        QVERIFY(log.endsWith("\r\n\r\n"));
        const QList<QByteArray> lines = log.split('\n');
        QVERIFY(lines.value(lines.size() - 3).startsWith("Session Close: "));
        const QByteArray ini = s.read("morva.ini");
        QVERIFY(ini.contains("Name=Main\r\n"));
        QVERIFY(ini.contains("Width="));
        QVERIFY(QFile::exists(s.home.path() + "/CommandBox.txt"));
    }

    // An update list offering an older release than ours (newer as text) says so in the console of
    // the tab in front, and the file is not even fetched.
    void olderReleaseNotedInTheConsole()
    {
        Shell s;
        test::HttpTestServer server;
        QVERIFY(server.listen());
        server.files.insert("/update.dat", "v1.2.7.9|" + server.baseUrl() + "/morva.bin^\r\n");
        s.engine->config().UpdateServer = server.baseUrl();
        s.engine->config().UpdateKey = QByteArray(32, 'k').toBase64();
        QSignalSpy finished(&s.shell->updateCheck(), &UpdateCheck::finished);
        s.shell->updateCheck().start();
        QVERIFY(finished.wait(20000));
        const ServerConsole& console = s.engine->servers().at(s.engine->servers().current()).console();
        QVERIFY(console.count() > 0);
        QCOMPARE(console.text(console.count() - 1).toByteArray(),
                 s.engine->timePrefix() +
                     "Update: the update list offers v1.2.7.9, an older release than this v1.2.7.14; it is not "
                     "installed.");
        QCOMPARE(server.requests, QList<QByteArray>{"/update.dat"});
        QVERIFY(!QFile::exists(s.home.path() + "/morva.bin"));
    }

    void closingWithoutSessionsAsksNothing()
    {
        Shell s;
        QVERIFY(s.window->close());
        QVERIFY(s.prompter.asked.isEmpty());
        QVERIFY(!s.read("morva.ini").isEmpty());
    }

    // "PanelPos" is the splitter's top in the server page. Restored at start-up, before the window has
    // its size, it must land there once the window is laid out, and be saved back unchanged.
    void splitterPositionSurvivesARestart()
    {
        Shell s;
        s.window->hide();
        TConfigGlobal& c = s.engine->config();
        c.Width = 760;
        c.Height = 600;
        c.PanelPos = 300;
        c.AutoUpdate = false; // no check running that would hold the close
        s.shell->started();
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        QSplitter* sp = s.window->splitter();
        QWidget* list = s.window->playerList();
        QCOMPARE(list->mapTo(sp->parentWidget(), QPoint(0, list->height())).y(), 300);
        QVERIFY(s.window->close());
        QVERIFY(s.read("morva.ini").contains("PanelPos=300\r\n"));
    }

    // [WEB] Enabled=1: the window serves the console (a request without a session gets the console's
    // 401, not a refused connection), says where in the current tab's console, and follows the
    // settings: turned off it stops, on again it serves where the settings now say.
    void windowServesTheWebConsoleAsTheSettingsSay()
    {
        Shell s;
        s.engine->config().AutoUpdate = false;
        TWebConfig& web = s.engine->config().Web;
        web.Enabled = true;
        web.Port = 0; // a free port
        s.shell->started();
        WebConsole* console = s.web->console();
        QVERIFY(console && console->isListening());
        const QString url = console->url();
        QVERIFY2(url.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(url));
        QCOMPARE(webLines(*s.engine), QList<QByteArray>{"Web console at " + url.toLatin1()});
        QCOMPARE(httpStatus(url + QStringLiteral("api/servers")), 401);

        SettingsValues v = s.engine->settingsValues(0);
        v.Web.Enabled = false;
        v.Web.Port = NumberText(8023); // port 0 is for tests, never the settings
        QVERIFY(!s.engine->applySettings(0, v));
        QVERIFY(!console->isListening());
        QCOMPARE(httpStatus(url + QStringLiteral("api/servers")), -1);

        const quint16 port = freeLoopbackPort();
        QVERIFY(port != 0);
        v.Web.Enabled = true;
        v.Web.Port = NumberText(port);
        QVERIFY(!s.engine->applySettings(0, v));
        const QString moved = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        QCOMPARE(console->url(), moved);
        QCOMPARE(httpStatus(moved + QStringLiteral("api/servers")), 401);
        QCOMPARE(webLines(*s.engine), (QList<QByteArray>{"Web console at " + url.toLatin1(), "Web console stopped.",
                                                         "Web console at " + moved.toLatin1()}));
        QVERIFY(s.prompter.messages.isEmpty());
    }

    // CertFile and KeyFile named inside the data directory, as the Web page stores them, are found
    // there whatever the working folder: the console serves HTTPS.
    void webConsoleFindsItsTlsFilesInTheDataDirectory()
    {
        if (!test::TestCertificates::available())
            QSKIP("openssl is not installed");
        test::TestCertificates certs;
        const auto pair = certs.issue(QStringLiteral("web"), QStringLiteral("127.0.0.1"), true);
        QVERIFY2(pair, qPrintable(certs.errorString()));
        Shell s;
        QVERIFY(QDir(s.home.path()).mkpath(QStringLiteral("web")));
        QVERIFY(QFile::copy(pair->cert, s.home.filePath(QStringLiteral("web/cert.pem"))));
        QVERIFY(QFile::copy(pair->key, s.home.filePath(QStringLiteral("web/key.pem"))));
        s.engine->config().AutoUpdate = false;
        TWebConfig& web = s.engine->config().Web;
        web.Enabled = true;
        web.Port = 0;
        web.CertFile = "web\\cert.pem";
        web.KeyFile = "web\\key.pem";
        s.shell->started();
        const QList<QByteArray> lines = webLines(*s.engine);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("Web console at https://127.0.0.1:"), lines[0]);
    }

    // Without TLS only a loopback address is served: the refusal is one console line, not a dialog,
    // and the window runs on.
    void webConsoleOnAnOpenAddressWithoutTlsIsRefusedInTheConsole()
    {
        Shell s;
        s.engine->config().AutoUpdate = false;
        TWebConfig& web = s.engine->config().Web;
        web.Enabled = true;
        web.Address = "0.0.0.0";
        web.Port = freeLoopbackPort();
        s.shell->started();
        QVERIFY(!s.web->console()->isListening());
        const QList<QByteArray> lines = webLines(*s.engine);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("Web console not started: not serving the web console on 0.0.0.0 without TLS"),
                 lines[0]);
        QVERIFY(s.prompter.messages.isEmpty());
        QVERIFY(s.prompter.asked.isEmpty());
    }

    // The IRC console's model drops its oldest lines past its bounds: the page drops the same ones,
    // one block per line even for a line holding a line break.
    void ircPageFollowsTheConsolesDrops()
    {
        Shell s;
        IrcConsole& model = s.engine->irc()->console();
        QPlainTextEdit* view = s.window->ircPage()->console();
        const auto same = [&] {
            QTextDocument* doc = view->document();
            if (model.lines().isEmpty())
                return doc->isEmpty();
            if (doc->blockCount() != model.lines().size())
                return false;
            QTextBlock b = doc->firstBlock();
            for (const QByteArray& line : model.lines()) {
                if (b.text() != QString::fromLatin1(line).replace(QLatin1Char('\r'), QLatin1Char(' ')))
                    return false;
                b = b.next();
            }
            return true;
        };
        model.setMaxBytes(5000);
        for (int n = 1; n <= 20; ++n)
            model.append(QByteArray::number(n).rightJustified(999, '.'));
        QCOMPARE(model.lines().size(), 5);
        QVERIFY(same());
        model.append("a\rb");
        QVERIFY(same());
        model.append(QByteArray(8000, 'x')); // alone above the bound: everything before leaves
        QCOMPARE(model.lines().size(), 1);
        QVERIFY(same());
        model.append("after");
        model.setMaxLines(1);
        QVERIFY(same());
        QCOMPARE(view->document()->firstBlock().text(), QStringLiteral("after"));
    }

    void minimisingWithoutATrayStaysMinimised()
    {
        Shell s;
        s.engine->config().MinToTray = true;
        s.window->showMinimized();
        // Whatever minimising queued has run once a call queued after it has.
        bool flushed = false;
        QMetaObject::invokeMethod(
            s.window.get(), [&flushed] { flushed = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(flushed);
        // The offscreen desktop has no tray, so the window must not vanish into one.
        QVERIFY(s.shell->tray() == nullptr || QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(s.window->isVisible());
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
