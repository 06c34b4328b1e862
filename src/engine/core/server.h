#pragma once

#include "config/event_table.h"
#include "config/stored_secret.h"
#include "core/refresh_image.h"
#include "core/server_connection.h"
#include "core/server_console.h"
#include "core/server_settings.h"
#include "core/server_stats.h"
#include "core/session_log.h"
#include "core/timers.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace morva {

struct ServerReply;

// One script timer of a server.
struct ScriptTimer {
    std::unique_ptr<Timer> Ticker;
    QByteArray Name;
    QByteArray ScriptFile;
    quint8 Loop = 0; // 0 = without end; n = n more runs
};

// What the server said about itself beyond the refresh packet, and what the list counted of it.
struct ServerStatus {
    std::array<quint8, 5> TeamPlayers{}; // 1 Alpha .. 4 Delta, counted after each packet's "OnRefresh"
    quint8 ExtraCount = 0;
    quint8 Bots = 0;
    quint8 Spectators = 0;
    quint8 VotingPercent = 0;
    QByteArray MaxPlayersText;
    QByteArray BonusText;
    QByteArray FriendlyFireText;
    QByteArray RespawnText;
};

// One administered server: what it is called, where it is, its connection, console and session log,
// the user's settings, event scripts and script timers, and what the server last said about itself.
// Everything that changes it goes through the changes below, which keep its rules (a rename closes
// the log, settings are clamped and re-time the timers) and say so through the signals the views follow.
class Server final : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxTimers = 101;

    Server(TimerFactory& timers, const QByteArray& name);
    ~Server() override;

    // ---- name and caption
    const QByteArray& name() const { return m_name; }
    // The tab's caption: the name, or the name and the player count while connected.
    const QByteArray& caption() const { return m_caption; }
    // A new name (an empty one is refused: false). The caption becomes the name, and the next line
    // opens the log of the new name.
    bool rename(const QByteArray& name);
    void setCaption(const QByteArray& caption);

    // ---- where it is and the connection
    ServerConnection& connection() const { return *m_connection; }
    QByteArray host() const { return m_connection->host(); }
    quint16 port() const { return m_connection->port(); }
    const QByteArray& password() const { return m_password; }
    // "Pass" as read from morva.ini, so a save writes it back as it was while it is unchanged.
    const StoredSecret& storedPassword() const { return m_storedPassword; }
    void setEndpoint(const QByteArray& host, quint16 port, const QByteArray& password);
    void setHost(const QByteArray& host);
    void setPort(quint16 port);
    void setPassword(const QByteArray& password);
    void setStoredPassword(const QByteArray& password, const StoredSecret& stored);
    bool connected() const { return m_connection->isOpen(); }
    // Players of the last packet while connected, else 0.
    int playerCount() const;

    ServerConsole& console() const { return *m_console; }
    // Open between lines while the tab logs.
    SessionLog& log() const { return m_log; }
    Timer& retryTimer() const { return *m_retryTimer; }         // tag 101: disconnected by the user
    Timer& autoMessageTimer() const { return *m_autoMsgTimer; } // interval 60000 until configured

    // ---- the user's settings
    ServerSettings settings() const;
    // Applies in the settings page's order and stops at the first number that is not one: what came
    // before stays, the refusal's text is returned for the page to show. BalanceDiff is kept in 8 bits
    // and at least 2, empty messages are dropped, a changed message interval starts its period again,
    // the log is closed when logging goes off.
    std::optional<QByteArray> applySettings(const ServerSettings& values);
    // Changes some settings: the values, edited, applied as one.
    template <typename Edit> std::optional<QByteArray> editSettings(Edit&& edit)
    {
        ServerSettings values = settings();
        std::forward<Edit>(edit)(values);
        return applySettings(values);
    }
    bool savePass() const { return m_savePass; }
    bool logging() const { return m_logging; }
    bool autoSwap() const { return m_autoSwap; }
    bool autoBalance() const { return m_autoBalance; }
    quint8 balanceDiff() const { return m_balanceDiff; }
    bool hideLobby() const { return m_hideLobby; }
    bool hideKills() const { return m_hideKills; }
    bool history() const { return m_history; }
    bool autoRetry() const { return m_autoRetry; }
    bool autoConnect() const { return m_autoConnect; }
    const QList<QByteArray>& autoMessages() const { return m_autoMsgList; }
    void setAutoRetry(bool on);
    void setAutoConnect(bool on);

    // ---- the groups it belongs to ("eu", "ctf"): lower case, in the order given, no repeats
    const QStringList& groups() const { return m_groups; }
    // Keeps the names that are group names (core/server_groups.h), lowered; the caller says why the
    // others were refused.
    void setGroups(const QStringList& groups);
    bool inGroup(const QString& group) const;

    // ---- event scripts (the table's per-server events)
    QByteArray eventFile(int event) const;
    bool eventOn(int event) const;
    void setEvent(int event, bool on, const QByteArray& file);

    // ---- script timers, in the Timers page's order
    const std::vector<ScriptTimer>& timers() const { return m_timers; }
    int timerCount() const { return int(m_timers.size()); }
    // A new timer at the end; nullptr when the server already has MaxTimers.
    Timer* addTimer(const QByteArray& name, const QByteArray& scriptFile, int loop, int intervalMs, bool enabled);
    void removeTimer(int index);
    // The timer's row as the Timers page edits it.
    ScriptTimerSettings timerSettings(int index) const;
    // Applies a row at once, in the page's order (name, switch, interval, script file, repeat), and
    // stops at the first cell that is not a whole number: what came before stays.
    std::optional<QByteArray> applyTimer(int index, const ScriptTimerSettings& row);
    // A timer's script ran: its last run switches it off, a counted one has one run less.
    void timerRan(int index);
    int indexOfTimer(const Timer* ticker) const;

    // ---- what the server said
    const RefreshImage& image() const { return m_image; }
    const ServerStatus& status() const { return m_status; }
    // A refresh packet arrived: its image replaces the last one (an extended packet brings the player
    // limit, which the view and "OnRefresh" see at once).
    void takeRefresh(const RefreshImage& image);
    // After the packet's "OnRefresh": the team counts and the limit the scripts see from now on.
    void countTeams();
    // The values a reply to the login queries carried.
    void takeReply(const ServerReply& reply);
    // The player list's counts of bots and spectators in the last packet shown.
    void setListCounts(quint8 bots, quint8 spectators);
    // The info box's countdown: a minute of ticks less, never below zero.
    void countDownTimeLeft();
    // A name the player checks corrected in the image (entry e).
    void setPlayerName(int e, const QByteArray& name);

    // The window holds this console still (a selection under way): its server is not read meanwhile.
    // Lines, commands, connects and refreshes counted over this run (the metrics, the down alarm).
    ServerStats& stats() const { return m_stats; }

    bool readingPaused() const { return m_readingPaused; }
    void setReadingPaused(bool paused) { m_readingPaused = paused; }

Q_SIGNALS:
    void captionChanged(const QByteArray& caption);
    void renamed(const QByteArray& name);
    void endpointChanged();
    void settingsChanged();
    void eventsChanged();
    void timersChanged();
    void groupsChanged();

private:
    TimerFactory& m_timerFactory;
    std::unique_ptr<ServerConnection> m_connection;
    std::unique_ptr<ServerConsole> m_console;
    mutable SessionLog m_log;
    std::unique_ptr<Timer> m_retryTimer;
    std::unique_ptr<Timer> m_autoMsgTimer;

    QByteArray m_name;
    QByteArray m_caption;
    QByteArray m_password;
    StoredSecret m_storedPassword;

    bool m_savePass = true;
    bool m_logging = true;
    bool m_autoSwap = false;
    bool m_autoBalance = false;
    quint8 m_balanceDiff = 2;
    bool m_hideLobby = true;
    bool m_hideKills = false;
    bool m_history = true;
    bool m_autoRetry = false;
    bool m_autoConnect = false;
    QList<QByteArray> m_autoMsgList;
    QStringList m_groups;

    std::array<QByteArray, ServerEventSlots> m_eventFile{};
    std::array<bool, ServerEventSlots> m_eventOn{};
    std::vector<ScriptTimer> m_timers;

    RefreshImage m_image;
    ServerStatus m_status;
    bool m_readingPaused = false;
    mutable ServerStats m_stats;
};

} // namespace morva
