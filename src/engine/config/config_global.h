#pragma once

#include "config/event_table.h"
#include "config/favourites_list.h"
#include "config/stored_secret.h"

#include <QByteArray>
#include <QDate>
#include <QList>

#include <array>
#include <optional>

namespace morva {

// One command box entry: a name and the macro command lines it performs.
struct TCommandBox {
    static constexpr int MaxEntries = 101;

    QByteArray Name;
    QList<QByteArray> Commands;

    friend bool operator==(const TCommandBox&, const TCommandBox&) = default;
};

// The IRC bot's settings, named by their configuration keys.
struct TIRCConfig {
    QByteArray IP;
    QByteArray Nick;
    QByteArray AltNick;
    QByteArray Channel;
    QByteArray Key;
    QByteArray QUser;
    QByteArray ABot;
    QByteArray QPass;
    QByteArray ACmd;
    QByteArray Prefix;
    qint32 Port = 0;
    bool QNetAuth = false;
    // Connect with TLS; a certificate that does not verify is accepted only with this SHA-256 pin.
    bool TLS = false;
    QByteArray TLSFingerprint;
    // "Key" and "QPass" as read from morva.ini.
    StoredSecret KeyStored;
    StoredSecret QPassStored;
};

// The web console's settings ([WEB]), named by their configuration keys.
struct TWebConfig {
    bool Enabled = false;
    QByteArray Address = "127.0.0.1";
    quint16 Port = 8023;
    // TLS when both are set; without them only a loopback address is served.
    QByteArray CertFile;
    QByteArray KeyFile;
    // Commands a moderator may send besides saying, kicking, temporary bans and team moves ("/map").
    QList<QByteArray> ModeratorCommands;
    // Roles whose accounts must log in with a one-time code ("owner", "admin"...).
    QList<QByteArray> RequireTotp;
    // The longest ban (seconds) a moderator's and an admin's web account may place; 0: no limit.
    // Written as durations ("1d"); a ban without end counts as longer than any limit.
    qint64 MaxBanModerator = 24 * 60 * 60;
    qint64 MaxBanAdmin = 0;

    friend bool operator==(const TWebConfig&, const TWebConfig&) = default;
};

// The global configuration, named by its configuration keys.
struct TConfigGlobal {
    bool Refresh = false;
    bool MinToTray = false;
    bool AutoSort = false;
    bool AutoUpdate = true;
    bool PlayersOnTab = false;
    std::array<bool, GlobalEventSlots> EventOn{};
    QList<QByteArray> EventFile = QList<QByteArray>(GlobalEventSlots);
    TIRCConfig IRC;
    TWebConfig Web;
    quint8 UpdateFrequency = 2; // 0 monthly, 1 weekly, 2 daily
    QDate LastUpdate;
    int RefreshTimeMs = 5000;
    // History retention: lines older than this many days go (0: kept), and the oldest go while the
    // file is larger than the cap in MB (0: no cap).
    int HistoryDays = 90;
    qint64 HistoryMaxMB = 2048;
    // A history shared by several services: a PostgreSQL URI without its password (empty: the local
    // SQLite file), the password (clear here, encrypted in the file as HistoryDatabasePass) and the
    // name this service gives its records there (empty: the host name). Read again at each start.
    QByteArray HistoryDatabase;
    QByteArray HistoryDatabasePass;
    StoredSecret HistoryDatabasePassStored;
    QByteArray InstanceName;
    // Where the update list and the signed files come from, and the maintainers' public key.
    QByteArray UpdateServer;
    QByteArray UpdateKey;

    // Command box entries, in list order (at most TCommandBox::MaxEntries).
    QList<TCommandBox> CommandBox;
    // "CommandBox.txt" exists but could not be read: it is not written over in this run.
    bool CommandBoxUnreadable = false;
    // The favourite servers; the Host drop-down shows Favourites.Hosts in this order.
    TFavourites Favourites;
    // The name pickers' lists from "botlist.txt" (at most 50) and "maplist.txt" (at most 100).
    QList<QByteArray> BotNames;
    QList<QByteArray> MapNames;

    // Main window bounds and splitter position as stored; the window applies what is present and sets
    // what it shows before a save. Absent values are not written.
    std::optional<int> Left;
    std::optional<int> Top;
    std::optional<int> Width;
    std::optional<int> Height;
    std::optional<int> PanelPos;
    // "TabIndex" as read (the selected tab itself is the server table's current server).
    int TabIndex = 0;
};

} // namespace morva
