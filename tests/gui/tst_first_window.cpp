// The window's size on a first start, on a screen larger than the window's default (the offscreen
// platform is given a 2560 x 1440 screen before the application starts), and a stored size winning.
#include "support/scripted_prompter.h"

#include "core/virtual_time.h"
#include "gui/app_shell.h"
#include "gui/main_window.h"
#include "root/engine.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;

namespace {

// Each Start has its own temporary home, so nothing the first Start writes under its data
// directory reaches the second one built in the same test.
struct Start {
    QTemporaryDir home;
    VirtualTime time;
    test::ScriptedPrompter prompter;
    // Members are built in declaration order, so home, time and prompter exist before the engine
    // that takes them and are destroyed after it.
    Engine engine{DataDir(home.path()), time, time, prompter};
    std::unique_ptr<MainWindow> window;
    // shell is declared after window, so it is destroyed first; it holds *window, given at
    // construction.
    std::unique_ptr<AppShell> shell;

    Start()
    {
        engine.servers().create();
        engine.config().AutoUpdate = false; // no check running that would hold the close
        window = std::make_unique<MainWindow>(engine);
        shell = std::make_unique<AppShell>(engine, *window, home.path() + "/morva-exe");
    }
};

} // namespace

class TestFirstWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each available size maps to a fixed expected size: 2560 x 1400 gives 1280 x 900, 1920 x 1040
    // gives 1280 x 832, 1366 x 728 gives 1024 x 582. The last two rows both expect 722 x 541, so
    // 800 x 600 and anything smaller get the default.
    void sizeForTheScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("size");
        QTest::newRow("large screen") << QSize(2560, 1400) << QSize(1280, 900);
        QTest::newRow("full HD") << QSize(1920, 1040) << QSize(1280, 832);
        QTest::newRow("laptop") << QSize(1366, 728) << QSize(1024, 582);
        QTest::newRow("narrow") << QSize(1024, 728) << QSize(768, 582);
        QTest::newRow("small: the default") << QSize(800, 600) << QSize(722, 541);
        QTest::newRow("smaller than the default") << QSize(640, 480) << QSize(722, 541);
    }

    // No window or screen is involved here: firstWindowSize takes the available area directly.
    void sizeForTheScreen()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, size);
        QCOMPARE(AppShell::firstWindowSize(available), size);
    }

    void firstStartFitsTheScreenAndAStoredSizeWins()
    {
        // Confirms that the offscreen screen configured in main is the one the application sees
        // before any size is checked.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(2560, 1440));
        {
            // The inner block destroys the first Start before the second is built.
            Start s;
            s.shell->started();
            s.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
            // A 2560 x 1440 area gives the same 1280 x 900 as the 2560 x 1400 row of the table.
            QCOMPARE(s.window->size(), QSize(1280, 900));
        }
        Start s;
        // Width and Height are set before started(), so the stored 760 x 600 replaces the size
        // worked out from the screen.
        s.engine.config().Width = 760;
        s.engine.config().Height = 600;
        s.shell->started();
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        QCOMPARE(s.window->size(), QSize(760, 600));
    }
};

int main(int argc, char** argv)
{
    // dir is declared before app, so the configuration file still exists while the platform plugin
    // reads it.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    // A failed open or a negative write result ends the run with 1 before any test runs.
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(R"({"screens": [{"name": "Large", "x": 0, "y": 0, "width": 2560, "height": 1440,
                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
        return 1;
    f.close();
    // Set before the QApplication is constructed, because the platform plugin and its screen are
    // chosen at that point.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestFirstWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_first_window.moc"
