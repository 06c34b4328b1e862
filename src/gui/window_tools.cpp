/*
 * Builds the administrator tools around the main window: the command box performer and controller,
 * the favourites on the connection bar, an alert notifier when the engine has automation, the hot
 * keys, and the history views when the engine keeps history. Hot keys are attached to the window's
 * widgets and to every server console, including consoles made later. An event filter installed on
 * the window catches its first Show event. That event fills the command box and the host list from
 * the engine, once.
 */
#include "gui/window_tools.h"

#include "admin/command_box_performer.h"
#include "automation/automation.h"
#include "config/file_modes.h"
#include "gui/admin_alert_notifier.h"
#include "gui/command_box_controller.h"
#include "gui/command_line_box.h"
#include "gui/connection_bar.h"
#include "gui/favourites_controller.h"
#include "gui/history_window.h"
#include "gui/hot_keys.h"
#include "gui/info_panel.h"
#include "gui/main_window.h"
#include "gui/player_list_view.h"
#include "gui/players_chart_window.h"
#include "gui/server_console_view.h"
#include "gui/server_tab_bar.h"
#include "gui/text_codec.h"
#include "history/history.h"
#include "root/engine.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>

namespace morva {

WindowTools::WindowTools(MainWindow& window)
    : QObject(&window)
    , m_window(window)
    , m_performer(std::make_unique<CommandBoxPerformer>(window.engine()))
{
    Engine& engine = window.engine();
    InfoPanel* info = window.infoPanel();
    ConnectionBar* bar = window.connectionBar();

    // The performer asks to join with a URL, and the desktop opens that URL with the handler
    // registered for it.
    connect(m_performer.get(), &CommandBoxPerformer::joinRequested, this, [](const QByteArray& url) {
        // The game client is the user's program: it keeps the user's own file modes.
        const UserFileModes userModes;
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(url)));
    });
    m_commandBox = new CommandBoxController(engine, *m_performer, info->actionList(), info->performButton(), &window);
    m_favourites = new FavouritesController(engine, *bar);
    if (Automation* automation = engine.automation())
        m_alerts = new AdminAlertNotifier(automation->adminAlert(), window);

    m_hotKeys = new HotKeys(window, *m_performer);
    // These widgets take every hot key. The editable boxes in the next loop go through
    // attachCtrlOnly instead.
    for (QWidget* w : std::initializer_list<QWidget*>{
             &window, window.tabBar(), window.addButton(), window.removeButton(), window.playerList(),
             info->actionList(), info->performButton(), info->teamList(), bar->connectButton(), bar->favouritesButton(),
             bar->settingsButton(), bar->refreshButton()})
        m_hotKeys->attach(w);
    for (QWidget* w :
         std::initializer_list<QWidget*>{window.commandLineBox(), bar->host(), bar->port(), bar->password()})
        m_hotKeys->attachCtrlOnly(w);
    ServerTable& servers = engine.servers();
    // Consoles that already exist are attached here; the serverCreated connection below covers the
    // ones made later.
    for (int i = 0; i < servers.count(); ++i)
        m_hotKeys->attach(window.console(i));
    // The window makes a server's console on the same signal, before this runs.
    connect(&servers, &ServerTable::serverCreated, this, [this](int n) { m_hotKeys->attach(m_window.console(n)); });

    window.installEventFilter(this);
    addHistory();
}

void WindowTools::addHistory()
{
    History* history = m_window.engine().history();
    // Without a history nothing below is made, and history() and playersChart() stay null.
    if (!history)
        return;
    m_history = new HistoryWindow(*history, &m_window);
    m_history->setPlayerNotes(&m_window.engine().playerNotes());
    // Ctrl+F comes through the hot keys, which own every Ctrl key of the window.
    auto* search = new QAction(tr("Search History... (Ctrl+F)"), &m_window);
    connect(search, &QAction::triggered, m_history, &HistoryWindow::showSearch);
    connect(m_hotKeys, &HotKeys::searchRequested, m_history, &HistoryWindow::showSearch);
    auto* audit = new QAction(tr("Admin Actions..."), &m_window);
    connect(audit, &QAction::triggered, m_history, &HistoryWindow::showAudit);
    m_playersChart = new PlayersChartWindow(*history, m_window.engine(), &m_window);
    auto* chart = new QAction(tr("Players over Time..."), &m_window);
    connect(chart, &QAction::triggered, m_playersChart,
            [this] { m_playersChart->showFor(m_window.engine().servers().current()); });
    auto* chartAll = new QAction(tr("Players over Time, All Tabs..."), &m_window);
    // -1 asks showFor for every tab, as the action's title says.
    connect(chartAll, &QAction::triggered, m_playersChart, [this] { m_playersChart->showFor(-1); });
    // With ActionsContextMenu, right-clicking the tab bar shows the actions added to it as its
    // menu.
    m_window.tabBar()->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_window.tabBar()->addActions({search, audit, chart, chartAll});
    connect(m_window.playerList(), &PlayerListView::historyRequested, m_history,
            [this](const PlayerActions::Player& p) { m_history->showPlayer(fromServer(p.name)); });
}

WindowTools::~WindowTools() = default;

void WindowTools::fillFromEngine()
{
    m_commandBox->fill();
    m_favourites->fillHosts();
}

bool WindowTools::eventFilter(QObject* watched, QEvent* e)
{
    // m_filled limits the fill to the first showing. The event itself is always passed on
    // unchanged.
    if (watched == &m_window && e->type() == QEvent::Show && !m_filled) {
        m_filled = true;
        fillFromEngine();
    }
    return QObject::eventFilter(watched, e);
}

} // namespace morva
