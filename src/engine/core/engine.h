#pragma once

#include "config/config_global.h"
#include "config/data_dir.h"
#include "core/prompter.h"
#include "core/slot_table.h"
#include "core/timers.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace morva {

class Automation;
class CommandLine;
class ConnectionManager;
class History;
class IrcRelay;
class LinePipeline;
class RefreshView;
class PlayerChecks;

// The program's single owner of state: the slot table, the configuration and every stateful
// piece. The window and the headless runner hold one Engine and only talk to it.
class Engine final : public QObject {
    Q_OBJECT
public:
    Engine(DataDir dir, Clock& clock, TimerFactory& timers, Prompter& prompter, QObject* parent = nullptr);
    ~Engine() override;

    SlotTable& slots() { return m_slots; }
    const SlotTable& slots() const { return m_slots; }
    const DataDir& dataDir() const { return m_dir; }
    Clock& clock() { return m_clock; }
    TimerFactory& timerFactory() { return m_timers; }
    Prompter& prompter() { return m_prompter; }
    TConfigGlobal& config() { return m_config; }

    ConnectionManager& connections() { return *m_connections; }
    LinePipeline& pipeline() { return *m_pipeline; }
    RefreshView& refreshView() { return *m_refreshView; }
    PlayerChecks& playerChecks() { return *m_playerChecks; }

    // Automation (scripts, timers, balance, messages, alerts), the IRC bot and the command line. Made
    // by enableServices(); tests that bring their own pieces leave them out.
    void enableServices();
    Automation* automation() { return m_automation.get(); }
    IrcRelay* irc() { return m_irc.get(); }
    CommandLine* commandLine() { return m_commandLine.get(); }
    // The history store's recorder and queries; made last by enableServices().
    History* history() { return m_history.get(); }

    // Start-up shared by the window and the headless runner: the one-shot flags, the configuration
    // (tabs, servers connecting, favourites, name lists), the command box, then "OnLoad".
    void startUp();
    bool anyConnected() const;
    // Closing, in order: every connected slot closed with "Session Close: " in its log, the IRC bot
    // quit, the configuration and the command box saved. "OnExit" is raised by raiseOnExit() first,
    // before the window asks about open connections.
    void raiseOnExit();
    bool closeDown();

    // "(hh:mm:ss) " of the engine's clock.
    QByteArray timePrefix() const;
    // "ddd mmm dd hh:mm:ss yyyy".
    QByteArray sessionDate() const;

    // Console line with the time prefix, and the same to the session log.
    void consoleLine(int slot, const QByteArray& text);
    void logLine(int slot, const QByteArray& line);
    void logSessionClose(int slot);

    // Sends one line to a slot's server in the server's own words (a renamed command translated, one
    // it lacks named in the console instead); false when not connected (a failed send) or not sent.
    bool sendToSlot(int slot, const QByteArray& line);

    // Raises a per-server event when its switch is on: the slot's script for that event runs with
    // the variables (values are cleaned of the separator character by the runner).
    void raiseSlotEvent(int slot, int event, const QList<QByteArray>& names, const QList<QByteArray>& values);
    // Raises a global event (OnLoad, OnExit, IRC events) for the current slot when its switch is on.
    void raiseGlobalEvent(int event, const QList<QByteArray>& names, const QList<QByteArray>& values);
    // Runs a script file for a slot (the "/load" echo, script timers).
    void runScript(const QByteArray& scriptFile, int slot, const QList<QByteArray>& names = {},
                   const QList<QByteArray>& values = {});

    // The poll's one-shot flags, cleared by the script statements HIDE and HIDE LOG.
    bool ShowNextLine = true;
    bool LogNextLine = true;

    // --- Seams filled by the automation and IRC parts -------------------------------------------
    // Runs a script file: (names, values, script file, slot). Empty until automation is attached.
    std::function<void(const QList<QByteArray>&, const QList<QByteArray>&, const QByteArray&, int)> eventOccure;
    // Clears the script interpreter's condition state (player-join check).
    std::function<void()> resetScriptCondition;
    // Whether the IRC bot is connected, and one channel announcement (the text after " :").
    std::function<bool()> ircConnected;
    std::function<void(const QByteArray&)> ircAnnounce;
    // One message of a script (IRCmsg) to the channel, queued and spaced by the IRC bot.
    std::function<void(const QByteArray&)> ircMessage;
    // The IRC bot's connect / disconnect toggle (script statement KILL) and its current nickname.
    std::function<void()> ircToggle;
    std::function<QByteArray()> ircNick;

    // Refresh button of a slot: the player list sorts by name, then "REFRESHX" when connected.
    void requestRefresh(int slot);
    // Applies RefreshTimeMs to the refresh timer (after loading or the settings dialog).
    void applyRefreshInterval();
    Timer& refreshTimer() { return *m_refreshTimer; }
    Timer& timeLeftTimer() { return *m_timeLeftTimer; }

    // Group command: prefix + " " + number for every occupied entry, last entry first.
    void Kickall(const QByteArray& prefix, int slot);

Q_SIGNALS:
    // The pipeline's triggers for team balance and swap.
    void swapTriggered(int slot);
    void skillBalanceRequested(int slot);
    void balanceRequested(int slot);
    void autoBalanceSeen(int slot);

    // Connection state of a slot changed (button captions, tab colours).
    void slotConnectionChanged(int slot);
    // A tab caption changed (player count or name).
    void tabCaptionChanged(int slot, const QByteArray& caption);
    // The engine wants the view to select this tab (admin alert).
    void selectTabRequested(int slot);
    // A message for the user (invalid port and the like) when no Prompter question fits.
    void userError(const QByteArray& text);
    // A line for a slot's session log, whether or not that tab logs (the history records it).
    void lineLogged(int slot, const QByteArray& line);

private:
    DataDir m_dir;
    Clock& m_clock;
    TimerFactory& m_timers;
    Prompter& m_prompter;
    TConfigGlobal m_config;
    SlotTable m_slots;
    std::unique_ptr<ConnectionManager> m_connections;
    std::unique_ptr<LinePipeline> m_pipeline;
    std::unique_ptr<RefreshView> m_refreshView;
    std::unique_ptr<PlayerChecks> m_playerChecks;
    std::unique_ptr<Automation> m_automation;
    std::unique_ptr<IrcRelay> m_irc;
    std::unique_ptr<CommandLine> m_commandLine;
    std::unique_ptr<History> m_history;
    std::unique_ptr<Timer> m_refreshTimer;
    std::unique_ptr<Timer> m_timeLeftTimer;

    void onRefreshTick();
    void onTimeLeftTick();
    void followCurrentSlot();
};

} // namespace morva
