/*
 * Binds the main window to the engine as a running program. The constructor wires the update check
 * to the status bar, the console and a restart, binds the IRC page to the relay, creates a tray
 * icon where the desktop has a tray and hands it to the alert notifier, then installs itself as
 * the window's event filter. started() runs once the engine is up. eventFilter sends the window's
 * close through closeRequested() and its minimise through minimised(). m_closing keeps the closing
 * order from running twice when the window is closed again after the IRC client disconnects.
 */
#include "gui/app_shell.h"

#include "gui/admin_alert_notifier.h"
#include "gui/connection_bar.h"
#include "gui/irc_page.h"
#include "gui/main_window.h"
#include "gui/settings/settings_dialog.h"
#include "gui/window_tools.h"
#include "irc/irc_relay.h"
#include "root/config_file.h"
#include "root/engine.h"
#include "update/update_check.h"
#include "update/update_startup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QWindowStateChangeEvent>

namespace morva {

AppShell::AppShell(Engine& engine, MainWindow& window, QString executablePath, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_window(window)
    , m_exe(std::move(executablePath))
{
    m_update = std::make_unique<UpdateCheck>(m_engine.config(), m_engine.clock(), m_engine.prompter(), m_exe);
    connect(m_update.get(), &UpdateCheck::progress, this, [this](const QByteArray& file, qint64 got, qint64 total) {
        m_window.statusBar()->showMessage(
            tr("Downloading %1: %2 of %3 bytes").arg(QString::fromLocal8Bit(file)).arg(got).arg(total));
    });
    connect(m_update.get(), &UpdateCheck::note, this,
            [this](const QByteArray& text) { m_engine.consoleLine(m_engine.servers().current(), text); });
    connect(m_update.get(), &UpdateCheck::finished, this, [this] { m_window.statusBar()->clearMessage(); });
    connect(m_update.get(), &UpdateCheck::restartRequested, this, [this](const QString& path) {
        // The configuration is saved before the new program starts; the program exits only when
        // that start succeeded, and otherwise keeps running.
        SaveConfig(m_engine, ConfigPath(m_engine));
        if (UpdateCheck::startProgram(path))
            QCoreApplication::exit(0);
    });

    connect(m_window.connectionBar(), &ConnectionBar::settingsRequested, this, [this] { openSettings(); });
    bindIrcPage();
    m_window.installEventFilter(this);

    // Without a tray on this desktop m_tray stays null, and every later use checks for that.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // The icon is created hidden and shows only while the window is minimised to the tray.
        m_tray = new QSystemTrayIcon(m_window.windowIcon(), this);
        m_tray->setToolTip(QStringLiteral("MORVA"));
        m_trayMenu = new QMenu(&m_window);
        QAction* restore = m_trayMenu->addAction(tr("Restore"), this, &AppShell::restoreFromTray);
        QFont bold = restore->font();
        bold.setBold(true);
        restore->setFont(bold);
        m_trayMenu->addAction(tr("Exit"), &m_window, &QWidget::close);
        m_tray->setContextMenu(m_trayMenu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick)
                restoreFromTray();
        });
    }
    if (WindowTools* tools = m_window.tools()) {
        // The notifier gets the tray even while it is hidden; its show() checks the icon's
        // visibility at each alert.
        if (m_tray)
            tools->alerts()->setTrayIcon(m_tray);
        connect(tools->alerts(), &AdminAlertNotifier::restoreRequested, this, &AppShell::restoreFromTray);
    }
}

AppShell::~AppShell() = default;

void AppShell::bindIrcPage()
{
    IrcRelay* irc = m_engine.irc();
    IrcPage* page = m_window.ircPage();
    if (!irc || !page)
        return;
    // The backlog is copied first and the signals are connected after it, so the page gets the old
    // lines followed by new ones.
    for (const QByteArray& line : irc->console().lines())
        page->appendLine(line);
    connect(&irc->console(), &IrcConsole::lineAppended, page, &IrcPage::appendLine);
    connect(&irc->console(), &IrcConsole::linesDropped, page, &IrcPage::dropLines);
    connect(irc, &IrcRelay::usersChanged, page, &IrcPage::setUsers);
    connect(irc, &IrcRelay::engagedChanged, page, &IrcPage::setConnected);
    connect(page, &IrcPage::connectToggled, irc, &IrcRelay::toggleIrcConnection);
    // A line goes into the page's sent history only when the relay accepted it.
    connect(page, &IrcPage::commandEntered, this, [irc, page](const QByteArray& line) {
        if (irc->sendIrcCommand(line))
            page->rememberSent(line);
    });
    connect(page, &IrcPage::settingsRequested, this, [this] { openSettings(SettingsDialog::IrcTab); });
    // engagedChanged only reports later changes, so the current state is set once here.
    page->setConnected(irc->engaged());
}

void AppShell::openSettings(int page)
{
    // One dialog is made and reused; the QPointer turns null if the dialog is destroyed, and a new
    // one is made then.
    if (!m_settings) {
        m_settings = new SettingsDialog(m_engine, &m_window);
        // The window bounds go into the configuration before each save, so the stored bounds are
        // current.
        connect(m_settings, &SettingsDialog::aboutToSave, this, &AppShell::storeBounds);
        connect(m_settings, &SettingsDialog::updateCheckRequested, this, [this] { m_update->checkNow(); });
    }
    m_settings->openFor(page);
}

void AppShell::started()
{
    const TConfigGlobal& c = m_engine.config();
    // Width and height must both be stored; otherwise a first-start size comes from the screen's
    // work area.
    if (c.Width && c.Height)
        m_window.resize(*c.Width, *c.Height);
    else if (const QScreen* screen = m_window.screen())
        m_window.resize(firstWindowSize(screen->availableGeometry().size()));
    if (c.Left && c.Top)
        m_window.move(*c.Left, *c.Top);
    if (c.PanelPos)
        m_window.setPanelPos(*c.PanelPos);
    afterUpdateStartup(m_exe, m_engine.prompter());
    Q_EMIT startedUp();
    // The automatic check starts only when updateDue says so for today's date.
    if (updateDue(m_engine.config(), m_engine.clock().now().date()))
        m_update->start();
}

QSize AppShell::firstWindowSize(const QSize& available)
{
    // Three quarters of the width and four fifths of the height, up to what a table of 32 players
    // and a console need; a small screen gets the default size the window is laid out for.
    constexpr QSize Default(722, 541);
    // For a 1920x1080 area: min(1440, 1280) = 1280 and min(864, 900) = 864, so 1280x864; an
    // 800x600 area gives 600 and 480, which Default raises to 722x541.
    constexpr QSize Largest(1280, 900);
    return {qMax(Default.width(), qMin(available.width() * 3 / 4, Largest.width())),
            qMax(Default.height(), qMin(available.height() * 4 / 5, Largest.height()))};
}

bool AppShell::closeRequested()
{
    // A running update refuses the close and is asked to stop; the user has to close again
    // afterwards.
    if (m_update->isRunning()) {
        m_engine.prompter().message(Prompter::Kind::Information, "Update in process! Please wait untill it finishes!");
        m_update->requestStop();
        return false;
    }
    m_engine.raiseOnExit();
    // A "no" leaves everything running; the bounds are stored only after the close is certain.
    if (m_engine.anyConnected() && !m_engine.prompter().yesNo("You are still connected. Exit anyway?"))
        return false;
    storeBounds();
    // Nothing beside the window (a web request) acts while the engine closes.
    Q_EMIT closing();
    m_engine.closeDown();
    // The tray icon is hidden once the engine has closed down, so no icon is left behind.
    if (m_tray)
        m_tray->hide();
    return true;
}

void AppShell::storeBounds()
{
    TConfigGlobal& c = m_engine.config();
    const QRect g = m_window.geometry();
    c.Left = g.left();
    c.Top = g.top();
    c.Width = g.width();
    c.Height = g.height();
    c.PanelPos = m_window.panelPos();
}

void AppShell::restoreFromTray()
{
    m_window.showNormal();
    m_window.raise();
    m_window.activateWindow();
    if (m_tray)
        m_tray->hide();
}

void AppShell::minimised()
{
    // Without a tray on this desktop, minimising stays what it always is.
    if (!m_engine.config().MinToTray || !m_tray)
        return;
    m_tray->show();
    // Queued, so the window is hidden only after the state change event has been handled.
    QMetaObject::invokeMethod(&m_window, &QWidget::hide, Qt::QueuedConnection);
}

bool AppShell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window) {
        if (event->type() == QEvent::Close) {
            // On a repeat close m_closing is set, so the prompts and the closing order do not run
            // again.
            if (!m_closing && !closeRequested()) {
                event->ignore();
                return true;
            }
            const bool first = !m_closing;
            m_closing = true;
            // The bot's queued lines and its QUIT go out before the program ends (3 s at most).
            IrcRelay* irc = m_engine.irc();
            // Only on the first close and while the client is quitting: the close is ignored and
            // the window hidden; the client's disconnected signal closes the window again, and
            // m_closing lets that close pass.
            if (first && irc && irc->client().isQuitting()) {
                event->ignore();
                m_window.hide();
                connect(&irc->client(), &IrcClient::disconnected, &m_window, &QWidget::close);
                return true;
            }
        } else if (event->type() == QEvent::WindowStateChange && m_window.isMinimized()) {
            minimised();
        }
    }
    // Every other event, and an accepted close, goes on to the default handling.
    return QObject::eventFilter(watched, event);
}

} // namespace morva
