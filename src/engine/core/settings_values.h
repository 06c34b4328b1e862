#pragma once

#include "config/event_table.h"
#include "core/number_text.h"
#include "core/server_settings.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <optional>
#include <vector>

namespace morva {

// The global settings a user edits (the General page's upper half, the history's limits and store).
struct GlobalSettings {
    bool Refresh = false;
    NumberText RefreshSeconds{5};
    bool MinToTray = false;
    bool AutoSort = false;
    bool AutoUpdate = true;
    int UpdateFrequency = 2; // 0 monthly, 1 weekly, 2 daily
    bool PlayersOnTab = false;
    NumberText HistoryDays{90};       // 0: lines are kept
    NumberText HistoryMaxMB{2048};    // 0: no cap
    NumberText DownAlarmSeconds{120}; // 0: no alarm
    // The shared history, chosen at start (so a change holds from the next one); checked and taken by
    // the root (root/shared_history_settings.h), where the store is known.
    QByteArray HistoryDatabase; // a PostgreSQL URI as typed; empty: the local file
    std::optional<QByteArray>
        HistoryDatabasePass;              // a new password (empty: none); nothing: the one held stays (never shown)
    bool HistoryDatabasePassHeld = false; // shown only: whether a password is set
    QByteArray InstanceName;              // empty: the host name

    friend bool operator==(const GlobalSettings&, const GlobalSettings&) = default;
};

// The IRC bot's settings a user edits; they take effect at the bot's next connect.
struct IrcSettings {
    QByteArray IP;
    NumberText Port{0};
    bool TLS = false;
    QByteArray TLSFingerprint;
    QByteArray Nick;
    QByteArray AltNick;
    QByteArray Channel;
    QByteArray Key;
    QByteArray Prefix;
    bool QNetAuth = false;
    QByteArray QUser;
    QByteArray QPass;
    QByteArray ABot;
    QByteArray ACmd;

    friend bool operator==(const IrcSettings&, const IrcSettings&) = default;
};

// The web console's settings a user edits ([WEB]); a change restarts the console where it runs.
struct WebSettings {
    bool Enabled = false;
    QByteArray Address = "127.0.0.1";
    NumberText Port{8023};
    QByteArray CertFile; // as stored: relative names are in the data directory
    QByteArray KeyFile;
    QByteArray ModeratorCommands;      // comma-separated, as typed ("/map, /restart")
    QList<QByteArray> RequireTotp;     // role names
    QByteArray MaxBanModerator = "1d"; // durations as typed ("12h"); empty: no limit
    QByteArray MaxBanAdmin;
    bool Metrics = false;
    std::optional<QByteArray> MetricsToken; // a new token (empty: none); nothing: the one held stays (never shown)
    bool MetricsTokenHeld = false;          // shown only: whether a token is set

    friend bool operator==(const WebSettings&, const WebSettings&) = default;
};

// An event's switch and script file.
struct EventSetting {
    bool On = false;
    QByteArray File;

    friend bool operator==(const EventSetting&, const EventSetting&) = default;
};

// A server's name, where it is and the groups it is in. The window edits these in its tab bar and connection bar; other
// front ends (the web console) edit them here, in the same step as the rest.
struct ConnectionSettings {
    QByteArray Name;
    QByteArray Host;
    NumberText Port{23073};
    std::optional<QByteArray> Password; // a new password; nothing: the one held stays (never shown)
    bool PasswordHeld = false;          // shown only: whether the server has a password
    QByteArray Groups;                  // the server's groups as typed: "eu, ctf" (core/server_groups.h)

    friend bool operator==(const ConnectionSettings&, const ConnectionSettings&) = default;
};

// Everything the settings dialog edits for one server: each page loads its part and writes it back,
// and the engine applies the whole in one step (EngineCore::applySettings).
struct SettingsValues {
    // Which server they are for, and what the pages show of it without editing it here.
    int Tab = -1;
    QByteArray TabName;
    std::vector<ScriptTimerSettings> Timers; // applied at once by the Timers page, never in one step

    IrcSettings Irc;
    WebSettings Web;
    GlobalSettings Global;
    ConnectionSettings Connection;
    ServerSettings Server;
    std::array<EventSetting, GlobalEventSlots> GlobalEvents{}; // by global event number
    std::array<EventSetting, ServerEventSlots> ServerEvents{}; // by per-server event number

    friend bool operator==(const SettingsValues&, const SettingsValues&) = default;
};

} // namespace morva
