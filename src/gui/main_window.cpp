/*
 * Assembles the main window and keeps it in step with the engine's server table. The constructor
 * builds the server tab row, the server page and the IRC page, then connects the table's and the
 * connections' signals. Tab i, console i in the stack and server i of the table stay aligned
 * because each is inserted and removed at the same index. The engine owns the current server: tab
 * clicks only ask for a change, and showCurrent copies the engine's choice to the tab bar,
 * consoles, connection bar and command widgets. Tab switches during a modal dialog or popup, and
 * work arriving before the window is shown, are deferred.
 */
#include "gui/main_window.h"

#include "core/connection_manager.h"
#include "core/refresh_view.h"
#include "gui/command_line_box.h"
#include "gui/connection_bar.h"
#include "gui/info_panel.h"
#include "gui/irc_page.h"
#include "gui/player_list_view.h"
#include "gui/server_console_view.h"
#include "gui/server_tab_bar.h"
#include "gui/text_codec.h"
#include "gui/window_tools.h"
#include "root/engine.h"
#include "version.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace morva {

MainWindow::MainWindow(Engine& engine, QWidget* parent)
    : QMainWindow(parent)
    , m_engine(engine)
    , m_ownCmd(engine.commandLine() ? nullptr : std::make_unique<CommandLine>(engine))
    , m_cmd(engine.commandLine() ? engine.commandLine() : m_ownCmd.get())
    , m_actions(
          engine.prompter(), engine.playerChecks(), [this](const QByteArray& c) { return m_cmdBox->submitText(c); },
          [this](const PlayerActions::Player& p) {
              // A player no longer listed gets a status message and a false result.
              if (m_players->isListed(p))
                  return true;
              showPlayerGone(p.name);
              return false;
          })
{
    setWindowTitle(QString::fromLatin1(version::Title));
    // The views are sized for a small dialog font (8 points), as the window's classic measures are.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 3, 4);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(20, 0, 6, 0);
    top->setSpacing(5);
    m_tabs = new ServerTabBar(engine, central);
    m_remove = new QPushButton(tr("Remove"), central);
    m_add = new QPushButton(tr("Add"), central);
    for (QPushButton* b : {m_remove, m_add})
        b->setFixedSize(b->fontMetrics().horizontalAdvance(b->text()) + 18, b->fontMetrics().height() + 6);
    top->addWidget(m_tabs, 1);
    top->addSpacing(19);
    top->addWidget(m_remove);
    top->addWidget(m_add);
    column->addLayout(top);

    m_pages = new QTabWidget(central);
    m_pages->setTabPosition(QTabWidget::West);
    m_pages->addTab(buildServerPage(), tr("Soldat Server Console"));
    m_irc = new IrcPage(m_pages);
    m_pages->addTab(m_irc, tr("IRC Bot Console"));
    column->addWidget(m_pages, 1);
    setCentralWidget(central);

    ServerTable& servers = m_engine.servers();
    connect(&servers, &ServerTable::serverCreated, this, &MainWindow::onServerCreated);
    connect(&servers, &ServerTable::serverRemoved, this, &MainWindow::onServerRemoved);
    // The engine owns the current tab: the window follows it, and the tab bar only asks for a change.
    connect(&servers, &ServerTable::currentChanged, this, &MainWindow::showCurrent);
    connect(&servers, &ServerTable::currentRequested, this, &MainWindow::requestTab);
    // A deferred tab request is retried every 100 ms.
    m_pendingTabRetry.setInterval(100);
    connect(&m_pendingTabRetry, &QTimer::timeout, this, [this] {
        // The pending server is held as a pointer, so indices that shift after a removal are
        // followed; once it is not found the retry stops.
        const int server = m_engine.servers().indexOf(m_pendingTab.data());
        if (server < 0)
            m_pendingTabRetry.stop();
        else
            requestTab(server);
    });
    connect(&m_engine.connections(), &ConnectionManager::serverConnectionChanged, this, &MainWindow::followConnection);
    connect(&servers, &ServerTable::captionChanged, this, [this](int server, const QByteArray& caption) {
        // Captions for indices without a tab are ignored.
        if (server >= 0 && server < m_tabs->count())
            m_tabs->setTabText(server, fromServer(caption));
    });
    connect(m_tabs, &QTabBar::currentChanged, this, &MainWindow::selectTab);
    connect(m_tabs, &ServerTabBar::addRequested, this, &MainWindow::addTab);
    connect(m_tabs, &ServerTabBar::closeRequested, this, &MainWindow::closeTab);
    connect(m_add, &QPushButton::clicked, this, &MainWindow::addTab);
    connect(m_remove, &QPushButton::clicked, this, [this] { closeTab(m_tabs->lastPressedTab()); });
    connect(&m_engine.refreshView(), &RefreshView::changed, this, &MainWindow::fillSummary);

    // Servers that existed before the window was built get their console and tab here, in index
    // order.
    for (int i = 0; i < servers.count(); ++i)
        onServerCreated(i);

    m_tools = new WindowTools(*this);

    resize(722, 541);
    setMinimumSize(722, 424);
}

void MainWindow::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Catches up with the current server and with any splitter position requested while the window
    // was hidden.
    showCurrent();
    if (m_pendingPanelPos)
        setPanelPos(*m_pendingPanelPos);
}

MainWindow::~MainWindow()
{
    // The engine outlives the window; its signals must not reach half-destroyed views.
    disconnect(&m_engine, nullptr, this, nullptr);
    disconnect(&m_engine.servers(), nullptr, this, nullptr);
    disconnect(&m_engine.connections(), nullptr, this, nullptr);
}

QWidget* MainWindow::buildServerPage()
{
    auto* page = new QWidget(this); // created here so it has the window font from the start
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    m_connection = new ConnectionBar(m_engine, page);
    v->addWidget(m_connection);

    auto* body = new QHBoxLayout;
    body->setSpacing(4);
    auto* left = new QVBoxLayout;
    left->setSpacing(1);
    left->addWidget(buildSummary());

    m_players = new PlayerListView(m_engine, m_actions, page);
    m_consoles = new QStackedWidget(page);
    // With collapsing off below, neither part of the splitter goes under these heights.
    m_consoles->setMinimumHeight(ConsoleMinHeight);
    m_players->setMinimumHeight(PlayerListMinHeight);
    m_splitter = new QSplitter(Qt::Vertical, page);
    m_splitter->addWidget(m_players);
    m_splitter->addWidget(m_consoles);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(7);
    // A resize goes to the console; once it is at its minimum the player list gives way.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Starting sizes of the player list and the console.
    m_splitter->setSizes({177, 217});
    left->addWidget(m_splitter, 1);

    left->addWidget(new QLabel(tr("Command line:"), page));
    m_cmdBox = new CommandLineBox(*m_cmd, page);
    // The command box reads the player list's displayed names through this each time it needs
    // them.
    m_cmdBox->setNameSource([this] { return m_players->displayedNames(); });
    left->addWidget(m_cmdBox);
    body->addLayout(left, 1);

    m_info = new InfoPanel(m_engine.refreshView(), page);
    body->addWidget(m_info);
    v->addLayout(body, 1);

    // Escape in the command line moves focus to the player list.
    connect(m_cmdBox, &CommandLineBox::escapePressed, m_players, [this] { m_players->setFocus(); });
    connect(m_players, &PlayerListView::infoKeyPressed, this, &MainWindow::toggleInfoBox);
    connect(m_players, &PlayerListView::playerGone, this, &MainWindow::showPlayerGone);
    return page;
}

QWidget* MainWindow::buildSummary()
{
    auto* w = new QWidget(this);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(2, 0, 2, 0);
    h->setSpacing(4);
    auto value = [w] {
        // Each value reads "?" until the first fill.
        auto* l = new QLabel(QStringLiteral("?"), w);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 128));
        l->setPalette(p);
        return l;
    };
    h->addWidget(new QLabel(tr("Avarage Ping:"), w));
    h->addWidget(m_avgPing = value());
    h->addSpacing(8);
    h->addWidget(new QLabel(tr("Avarage/Total Score:"), w));
    h->addWidget(m_totalScore = value());
    h->addSpacing(8);
    h->addWidget(new QLabel(tr("Avarage/Total Deaths:"), w));
    h->addWidget(m_totalDeaths = value());
    h->addStretch(1);
    return w;
}

void MainWindow::fillSummary()
{
    const RefreshView::Info& i = m_engine.refreshView().info();
    m_avgPing->setText(fromServer(i.avgPing));
    m_totalScore->setText(fromServer(i.totalScore));
    m_totalDeaths->setText(fromServer(i.totalDeaths));
}

ServerConsoleView* MainWindow::console(int server) const
{
    // Null for an index with no console, including -1.
    return qobject_cast<ServerConsoleView*>(m_consoles->widget(server));
}

// ---- tabs ---------------------------------------------------------------------------------------

void MainWindow::onServerCreated(int n)
{
    Server& s = m_engine.servers().at(n);
    auto* view = new ServerConsoleView(m_engine, s, m_consoles);
    connect(view, &ServerConsoleView::keyPressed, this, [this] { m_connection->connectButton()->setFocus(); });
    connect(view, &ServerConsoleView::selectionDone, this, [this] { m_players->setFocus(); });
    {
        // Blocked so that inserting a tab, which can change the bar's current index, does not call
        // selectTab and move the engine's current server.
        const QSignalBlocker block(m_tabs);
        m_consoles->insertWidget(n, view);
        m_tabs->insertTab(n, fromServer(s.caption()));
    }
    showCurrent();
}

void MainWindow::onServerRemoved(int k)
{
    {
        const QSignalBlocker block(m_tabs);
        // The view is taken out of the stack before being deleted, so the indices above k shift
        // down with the table.
        if (QWidget* view = m_consoles->widget(k)) {
            m_consoles->removeWidget(view);
            delete view;
        }
        m_tabs->removeTab(k);
    }
    // Re-syncs the tab bar, stack and connection bar to the engine's current server after the
    // shift.
    showCurrent();
}

void MainWindow::addTab()
{
    m_engine.addServer();
}

void MainWindow::closeTab(int k)
{
    m_engine.removeServer(k);
}

void MainWindow::selectTab(int i)
{
    // Only asks the engine; the tab bar is set to the engine's choice in showCurrent.
    m_engine.servers().setCurrent(i);
}

void MainWindow::requestTab(int server)
{
    if (!m_engine.servers().valid(server))
        return;
    // While a modal dialog or popup is open, the server is remembered and retried every 100 ms,
    // until none is open or the server is gone.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        m_pendingTab = &m_engine.servers().at(server);
        m_pendingTabRetry.start();
        return;
    }
    // A direct switch cancels any deferred one.
    m_pendingTab = nullptr;
    m_pendingTabRetry.stop();
    selectTab(server);
}

void MainWindow::showCurrent()
{
    // Until the window is shown the configuration may still be adding tabs: the first showing catches up.
    const ServerTable& servers = m_engine.servers();
    const int i = servers.current();
    // An invalid current index, such as with no servers, leaves the views as they are.
    if (!isVisible() || !servers.valid(i))
        return;
    const Server& s = servers.at(i);
    {
        // Blocked so setting the tab does not echo back through selectTab.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(i);
    }
    m_consoles->setCurrentIndex(i);
    m_connection->setFields(s.host(), s.port(), s.password());
    m_connection->followCurrentServer();
    // Only one endpoint hook is kept: the previous server's is cut before following the new one,
    // and the hook still checks that its server is current.
    disconnect(m_endpointFollow);
    m_endpointFollow = connect(&s, &Server::endpointChanged, this, [this, server = &s] {
        if (m_engine.servers().valid(m_engine.servers().current()) && server == &m_engine.servers().currentServer())
            m_connection->setFields(server->host(), server->port(), server->password());
    });
    enableCommands(s.connected());
    m_tabs->refreshAll();
}

void MainWindow::followConnection(int server)
{
    // Every tab is refreshed for any server's change; the connection bar and commands only for the
    // current server.
    m_tabs->refreshAll();
    if (server != m_engine.servers().current())
        return;
    m_connection->followCurrentServer();
    enableCommands(m_engine.servers().currentServer().connected());
}

void MainWindow::enableCommands(bool on)
{
    // Commands can be entered only while the current server is connected.
    m_cmdBox->setEnabled(on);
    m_info->actionList()->setEnabled(on);
    m_info->performButton()->setEnabled(on);
}

// ---- splitter and info box ----------------------------------------------------------------------

int MainWindow::panelPos() const
{
    // A position still waiting for the first showing is reported as it was requested.
    if (m_pendingPanelPos)
        return *m_pendingPanelPos;
    // Given in the parent's coordinates: the splitter's top plus the player list's height.
    return m_splitter->y() + m_splitter->sizes().value(0);
}

void MainWindow::setPanelPos(int pos)
{
    // Before the window is laid out the splitter has no height to share: wait for the first showing.
    if (!isVisible()) {
        m_pendingPanelPos = pos;
        return;
    }
    m_pendingPanelPos.reset();
    const QList<int> sizes = m_splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // The list height is clamped between its minimum and what leaves the console its minimum; qMax
    // keeps that upper bound from falling below the lower one when the splitter is small.
    const int list =
        qBound(PlayerListMinHeight, pos - m_splitter->y(), qMax(PlayerListMinHeight, total - ConsoleMinHeight));
    m_splitter->setSizes({list, total - list});
}

void MainWindow::toggleInfoBox()
{
    m_info->toggleExpanded();
}

void MainWindow::showPlayerGone(const QByteArray& name)
{
    // The message stays for 10 seconds.
    statusBar()->showMessage(tr("%1 has left the server; nothing was sent.").arg(fromServer(name)), 10000);
}

} // namespace morva
