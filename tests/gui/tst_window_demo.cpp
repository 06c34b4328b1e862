// The real window against the simulated demo game: it connects through the connection bar and shows
// players, scores and a running console. With MORVA_SCREENSHOT=<file> it also saves the window's picture
// (run it under xvfb-run with QT_QPA_PLATFORM=xcb for the README's screenshot).
#include "core/refresh_view.h"
#include "gui/connection_bar.h"
#include "gui/main_window.h"
#include "gui/player_list_view.h"
#include "gui/server_console_view.h"
#include "gui/server_tab_bar.h"
#include "root/engine.h"
#include "soldat-sim/demo_game.h"
#include "soldat-sim/sim_server.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;

class TestWindowDemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectsToTheDemoAndShowsIt()
    {
        soldatsim::SimServer server("demo");
        QVERIFY(server.listen());
        soldatsim::DemoGame demo(server, 14);
        demo.start();

        QTemporaryDir home;
        SystemClock clock;
        QtTimerFactory timers;
        DeclinePrompter prompter;
        Engine engine(DataDir(home.path()), clock, timers, prompter);
        engine.servers().create();
        MainWindow w(engine);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        ConnectionBar* bar = w.connectionBar();
        bar->setFields("127.0.0.1", server.port(), "demo");
        QTest::mouseClick(bar->connectButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(engine.servers().at(0).connected(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(w.playerList()->model()->rowCount() >= 8, 10000);
        QCOMPARE(bar->connectButton()->text(), QStringLiteral("Disconnect"));
        QVERIFY(w.averagePing()->text().endsWith(QStringLiteral(" ms")));
        QCOMPARE(w.tabBar()->tabTextColor(0), QColor(128, 0, 0));

        const QString shot = qEnvironmentVariable("MORVA_SCREENSHOT");
        // A screenshot waits for some chat and kills; the plain test for the login's lines.
        const size_t lines = shot.isEmpty() ? 9 : 30;
        QTRY_VERIFY_WITH_TIMEOUT(engine.servers().at(0).console().lines().size() >= lines, 90000);
        w.console(0)->flush();
        QVERIFY(w.console(0)->document()->blockCount() >= int(lines));
        engine.refreshView().columnClicked(RefreshView::ColScore);

        const QPixmap picture = w.grab();
        QCOMPARE(picture.size(), w.size());
        if (!shot.isEmpty())
            QVERIFY(picture.save(shot, "PNG"));
    }
};

QTEST_MAIN(TestWindowDemo)
#include "tst_window_demo.moc"
