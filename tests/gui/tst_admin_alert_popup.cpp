/*
 * Tests how admin alerts raised through the engine's automation show up in the main window's
 * popup. Lines from several servers gather into one popup, and a click clears them, with Ctrl
 * added also bringing the window back. AlertWindow builds an engine with its services and one
 * server, then shows a MainWindow over it; the popup is reached through the window's alert
 * notifier.
 */
#include "support/scripted_prompter.h"

#include "automation/admin_alert.h"
#include "automation/automation.h"
#include "core/virtual_time.h"
#include "gui/admin_alert_notifier.h"
#include "gui/alert_popup.h"
#include "gui/main_window.h"
#include "gui/window_tools.h"
#include "root/engine.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;

namespace {

struct AlertWindow {
    QTemporaryDir home;
    VirtualTime time;
    test::ScriptedPrompter prompter;
    Engine engine{DataDir(home.path()), time, time, prompter};
    std::unique_ptr<MainWindow> window;

    AlertWindow()
    {
        engine.enableServices();
        engine.servers().create();
        // The window is made only after services are on and a server exists, so it is built over
        // that state.
        window = std::make_unique<MainWindow>(engine);
        window->show();
    }
    AdminAlert& alert() { return engine.automation()->adminAlert(); }
    AdminAlertNotifier* notifier() { return window->tools()->alerts(); }
};

} // namespace

class TestAdminAlertPopup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void threeAlertsFromTwoServersThenAClick()
    {
        AlertWindow f;
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable()); // the offscreen desktop has no tray
        AlertPopup* popup = f.notifier()->popup();
        QVERIFY(!popup->isVisible());

        f.alert().raise("Alpha Server", "Bob wants an admin");
        f.alert().raise("Bravo Server", "Joe: cheater!");
        f.alert().raise("Alpha Server", "Bob again");
        QVERIFY(popup->isVisible());
        QVERIFY(popup->windowFlags() & Qt::WindowStaysOnTopHint);
        // The title keeps the first alert's server even though a Bravo line follows.
        QCOMPARE(popup->titleLabel()->text(), QStringLiteral("Admin request from Alpha Server"));
        // Lines are joined with newlines in the order they were raised.
        QCOMPARE(popup->textLabel()->text(), QStringLiteral("Bob wants an admin\nJoe: cheater!\nBob again"));
        // At the bottom right of the work area.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(popup->frameGeometry().bottomRight(), area.bottomRight());

        // A click clears the list and closes the popup; the next alert starts a new list.
        QSignalSpy restore(f.notifier(), &AdminAlertNotifier::restoreRequested);
        QTest::mouseClick(popup, Qt::LeftButton);
        QVERIFY(f.alert().lines().isEmpty());
        QVERIFY(!popup->isVisible());
        // A plain click does not ask for the window to be restored.
        QCOMPARE(restore.size(), 0);
        f.alert().raise("Bravo Server", "new one");
        QCOMPARE(popup->textLabel()->text(), QStringLiteral("new one"));
        QCOMPARE(popup->titleLabel()->text(), QStringLiteral("Admin request from Bravo Server"));
    }

    void longTextIsCutAndCtrlClickBringsTheWindowBack()
    {
        AlertWindow f;
        AlertPopup* popup = f.notifier()->popup();
        f.alert().raise("S", "first");
        f.alert().raise("S", QByteArray(300, 'x'));
        // The oldest line made room; the text shows what a balloon holds.
        QCOMPARE(popup->textLabel()->text(), QString(QLatin1String(QByteArray(255, 'x'))));

        f.window->showMinimized();
        // Minimized and then hidden, so the Ctrl-click has to both show the window and clear its
        // minimized state.
        f.window->hide();
        QSignalSpy restore(f.notifier(), &AdminAlertNotifier::restoreRequested);
        QTest::mouseClick(popup, Qt::LeftButton, Qt::ControlModifier);
        QVERIFY(f.alert().lines().isEmpty());
        QCOMPARE(restore.size(), 1);
        QVERIFY(f.window->isVisible());
        QVERIFY(!(f.window->windowState() & Qt::WindowMinimized));
    }
};

// A full application is needed here because the popup and main window are widgets.
QTEST_MAIN(TestAdminAlertPopup)
#include "tst_admin_alert_popup.moc"
