#pragma once

#include "config/event_table.h"
#include "config/stored_secret.h"
#include "core/refresh_image.h"
#include "core/server_connection.h"
#include "core/server_console.h"
#include "core/session_log.h"
#include "core/timers.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <memory>
#include <vector>

namespace morva {

// One script timer of a server.
struct TMORVATimer {
    std::unique_ptr<Timer> Ticker;
    QByteArray ScriptFile;
    quint8 Loop = 0; // 0 = without end; n = n more runs
};

// Everything known about one administered server. The fields from PlayerName to NextMap (the base)
// are the refresh image of the last packet.
struct Server : RefreshImage {
    static constexpr int MaxTimers = 101;

    std::unique_ptr<ServerConnection> Client;
    std::unique_ptr<ServerConsole> Console;
    SessionLog Log; // open between lines while the tab logs

    QByteArray Name;
    QByteArray Caption;                  // the tab's caption: Name, or Name + " (" + players + ")"
    std::array<quint8, 5> TeamPlayers{}; // 1 Alpha .. 4 Delta
    quint8 ExtraCount = 0;
    quint8 Bots = 0;
    quint8 Spectators = 0;
    quint8 VotingPercent = 0;
    QByteArray Pass;
    StoredSecret PassStored; // "Pass" as read from morva.ini
    QByteArray MaxPlayersText;
    QByteArray BonusText;
    QByteArray FriendlyFireText;
    QByteArray RespawnText;
    std::unique_ptr<Timer> RetryTimer;   // tag 101: disconnected by the user
    std::unique_ptr<Timer> AutoMsgTimer; // interval 60000 until configured
    bool AutoRetry = false;
    bool AutoConnect = false;
    bool SavePass = true;
    bool Logging = true;
    bool AutoBalance = false;
    bool HideLobby = true;
    bool AutoSwap = false;
    bool HideKills = false;
    bool History = true; // the history records this tab (its lines, players and actions)
    quint8 BalanceDiff = 2;
    QList<QByteArray> AutoMsgList;
    QList<QByteArray> EventFile; // ServerEventSlots entries, by event number
    std::array<bool, ServerEventSlots> EventOn{};
    std::vector<TMORVATimer> Timers;
    QList<QByteArray> TimerName;
    // The window holds this console still (a selection under way): its server is not read meanwhile.
    bool ReadingPaused = false;

    bool connected() const { return Client && Client->isOpen(); }
    // Players of the last packet while connected, else 0.
    int playerCount() const;
};

} // namespace morva
