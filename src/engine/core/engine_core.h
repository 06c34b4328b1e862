#pragma once

#include "config/config_global.h"
#include "config/data_dir.h"
#include "core/engine_seams.h"
#include "core/prompter.h"
#include "core/server_table.h"
#include "core/settings_values.h"
#include "core/timers.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace morva {

class ConnectionManager;
class LinePipeline;
class RefreshView;
class PlayerListModel;
class PlayerChecks;

// The bottom of the engine: the server table, the configuration, connections, the line pipeline, the
// refresh view and its player list model, consoles and session logs, clock and timers. The services
// above it (automation, IRC bot, command line, history) reach it through this object; it reaches them
// only through the seams the composition root installs (engine_seams.h).
class EngineCore : public QObject {
    Q_OBJECT
public:
    EngineCore(DataDir dir, Clock& clock, TimerFactory& timers, Prompter& prompter, QObject* parent = nullptr);
    ~EngineCore() override;

    ServerTable& servers() { return m_servers; }
    const ServerTable& servers() const { return m_servers; }
    // A new tab at the end, its index; when MaxServers are there already the user is told and nothing
    // is made (-1).
    int addServer();
    // Closes tab k, never the last one; a connected one only when the user agrees. Its connection closes
    // without the disconnect's notifications, and a neighbour becomes current first when it was current.
    // False when nothing was removed.
    bool removeServer(int k);

    // The settings a user edits, for server k (the global and IRC ones with them).
    SettingsValues settingsValues(int k) const;
    // Applies them in the settings dialog's order (IRC, web, global, server k, events) and stops at the
    // first number that is not one, or web settings that cannot be served: what came before stays in
    // force, the refusal's text is returned for the page to show. A changed refresh interval applies to
    // the running timer at once; changed web settings are announced (webSettingsChanged). The root adds
    // the shared history's keys, which the core does not judge (Engine::applySettings).
    virtual std::optional<QByteArray> applySettings(int k, const SettingsValues& values);
    const DataDir& dataDir() const { return m_dir; }
    Clock& clock() { return m_clock; }
    TimerFactory& timerFactory() { return m_timers; }
    Prompter& prompter() { return m_prompter; }
    TConfigGlobal& config() { return m_config; }

    ConnectionManager& connections() { return *m_connections; }
    LinePipeline& pipeline() { return *m_pipeline; }
    RefreshView& refreshView() { return *m_refreshView; }
    // The refresh view's players as an item model, for the window and any other front end.
    PlayerListModel& playerList() { return *m_playerList; }
    PlayerChecks& playerChecks() { return *m_playerChecks; }

    bool anyConnected() const;

    // "(hh:mm:ss) " of the engine's clock.
    QByteArray timePrefix() const;
    // "ddd mmm dd hh:mm:ss yyyy".
    QByteArray sessionDate() const;

    // Console line with the time prefix, and the same to the session log.
    void consoleLine(int server, const QByteArray& text);
    void logLine(int server, const QByteArray& line);
    void logSessionClose(int server);

    // Sends one line to a server's server in the server's own words (a renamed command translated, one
    // it lacks named in the console instead); false when not connected (a failed send) or not sent.
    bool sendToServer(int server, const QByteArray& line);

    // Raises a per-server event when its switch is on: the server's script for that event runs with
    // the variables (values are cleaned of the separator character by the runner).
    void raiseServerEvent(int server, int event, const QList<QByteArray>& names, const QList<QByteArray>& values);
    // Whether the server runs a script on the event (so a caller can skip making its table).
    bool serverEventOn(int server, int event) const;
    // Raises a global event (OnLoad, OnExit, IRC events) for the current server when its switch is on.
    void raiseGlobalEvent(int event, const QList<QByteArray>& names, const QList<QByteArray>& values);
    // Runs a script file for a server (the "/load" echo, script timers).
    void runScript(const QByteArray& scriptFile, int server, const QList<QByteArray>& names = {},
                   const QList<QByteArray>& values = {});

    // The poll's one-shot flags, cleared by the script statements HIDE and HIDE LOG.
    bool ShowNextLine = true;
    bool LogNextLine = true;

    // The seams, installed by the composition root (or a test's fakes); null while absent.
    void setScriptRunner(ScriptRunner* runner) { m_scripts = runner; }
    ScriptRunner* scriptRunner() const { return m_scripts.data(); }
    void setChannel(ChannelLink* channel) { m_channel = channel; }
    ChannelLink* channel() const { return m_channel.data(); }
    // An announcement to the IRC channel, made only while the bot is connected.
    void announceToChannel(const QByteArray& text);
    // Clears the script interpreter's condition state, when there is one.
    void resetScriptCondition();

    // Refresh button of a server: the player list sorts by name, then "REFRESHX" when connected.
    void requestRefresh(int server);
    // Applies RefreshTimeMs to the refresh timer (after loading or the settings dialog).
    void applyRefreshInterval();
    Timer& refreshTimer() { return *m_refreshTimer; }
    Timer& timeLeftTimer() { return *m_timeLeftTimer; }

    // Group command: prefix + " " + number for every occupied entry, last entry first.
    void sendToEveryPlayer(const QByteArray& prefix, int server);

Q_SIGNALS:
    // A line for a server's session log, whether or not that tab logs (the history records it).
    void lineLogged(int server, const QByteArray& line);
    // The web settings (config().Web) were changed by applySettings: a running web console restarts.
    void webSettingsChanged();

private:
    DataDir m_dir;
    Clock& m_clock;
    TimerFactory& m_timers;
    Prompter& m_prompter;
    TConfigGlobal m_config;
    ServerTable m_servers;
    std::unique_ptr<ConnectionManager> m_connections;
    std::unique_ptr<LinePipeline> m_pipeline;
    std::unique_ptr<RefreshView> m_refreshView;
    std::unique_ptr<PlayerListModel> m_playerList;
    std::unique_ptr<PlayerChecks> m_playerChecks;
    QPointer<ScriptRunner> m_scripts;
    QPointer<ChannelLink> m_channel;
    std::unique_ptr<Timer> m_refreshTimer;
    std::unique_ptr<Timer> m_timeLeftTimer;

    std::optional<QByteArray> applyWebSettings(const WebSettings& web);
    void onRefreshTick();
    void onTimeLeftTick();
    void followCurrentServer();
};

} // namespace morva
