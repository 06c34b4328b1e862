#pragma once

#include "admin/command_line.h"
#include "admin/player_actions.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabWidget;

namespace morva {

class CommandLineBox;
class ConnectionBar;
class Engine;
class InfoPanel;
class IrcPage;
class PlayerListView;
class Server;
class ServerTabBar;
class ServerConsoleView;
class WindowTools;

// The program's window over the engine: the server tabs, the server page (connection bar, summary,
// player list, console, command line, team list, info box, command box) and the IRC page. It holds
// no state of its own beyond what the views show; the current server is the engine's.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int PlayerListMinHeight = 100;
    static constexpr int ConsoleMinHeight = 84;

    explicit MainWindow(Engine& engine, QWidget* parent = nullptr);
    ~MainWindow() override;

    Engine& engine() { return m_engine; }
    CommandLine& commandLine() { return *m_cmd; }
    PlayerActions& playerActions() { return m_actions; }

    ServerTabBar* tabBar() const { return m_tabs; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* removeButton() const { return m_remove; }
    QTabWidget* pages() const { return m_pages; }
    ConnectionBar* connectionBar() const { return m_connection; }
    PlayerListView* playerList() const { return m_players; }
    QSplitter* splitter() const { return m_splitter; }
    ServerConsoleView* console(int server) const;
    CommandLineBox* commandLineBox() const { return m_cmdBox; }
    InfoPanel* infoPanel() const { return m_info; }
    IrcPage* ircPage() const { return m_irc; }
    QLabel* averagePing() const { return m_avgPing; }
    // The command box, hot keys, favourites and desktop alert over these views.
    WindowTools* tools() const { return m_tools; }

    // Tabs: add ("Add", "New Tab"), close a tab (the last-pressed one for "Remove" and "Close Tab"),
    // select one: each asks the engine, which owns the tabs and the current one.
    void addTab();
    void closeTab(int k);
    void selectTab(int i);
    // The engine's request to bring a tab forward (admin alert). It waits while a dialog or menu of
    // the program is open, so a command begun there still goes to the tab it was begun on.
    void requestTab(int server);

    // The splitter's place as the configuration stores it ("PanelPos": the top of the splitter in the
    // server page, that is the player list's top plus its height). Set before the window is shown, it
    // is applied once the window has its size.
    int panelPos() const;
    void setPanelPos(int pos);
    // The "i" hot key.
    void toggleInfoBox();
    // A player action found its player gone: said in the status bar, nothing was sent.
    void showPlayerGone(const QByteArray& name);

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* buildServerPage();
    QWidget* buildSummary();
    void onServerCreated(int n);
    void onServerRemoved(int k);
    // Shows the engine's current tab: its tab, console, connection fields and commands.
    void showCurrent();
    void followConnection(int server);
    void enableCommands(bool on);
    void fillSummary();

    Engine& m_engine;
    std::unique_ptr<CommandLine> m_ownCmd; // only when the engine has none of its own
    CommandLine* m_cmd;
    PlayerActions m_actions;

    ServerTabBar* m_tabs = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QTabWidget* m_pages = nullptr;
    ConnectionBar* m_connection = nullptr;
    // The shown server's address changed elsewhere (the web console): the bar shows the new one.
    QMetaObject::Connection m_endpointFollow;
    QLabel* m_avgPing = nullptr;
    QLabel* m_totalScore = nullptr;
    QLabel* m_totalDeaths = nullptr;
    PlayerListView* m_players = nullptr;
    QSplitter* m_splitter = nullptr;
    QStackedWidget* m_consoles = nullptr;
    CommandLineBox* m_cmdBox = nullptr;
    InfoPanel* m_info = nullptr;
    IrcPage* m_irc = nullptr;
    WindowTools* m_tools = nullptr;

    std::optional<int> m_pendingPanelPos;
    QPointer<Server> m_pendingTab; // the server requestTab() waits to select
    QTimer m_pendingTabRetry;
};

} // namespace morva
