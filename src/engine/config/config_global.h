#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>

#include <array>

namespace morva {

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
};

// The global configuration, named by its configuration keys.
struct TConfigGlobal {
    static const QList<QByteArray>& globalEventNames();

    bool Refresh = false;
    bool MinToTray = false;
    bool AutoSort = false;
    bool AutoUpdate = true;
    bool PlayersOnTab = false;
    std::array<bool, 7> EventOn{};
    QList<QByteArray> EventNames = globalEventNames();
    QList<QByteArray> EventFile = QList<QByteArray>(7);
    TIRCConfig IRC;
    quint8 UpdateFrequency = 2; // 0 monthly, 1 weekly, 2 daily
    QDate LastUpdate;
    int RefreshTimeMs = 5000;
    // Where the update list and the signed files come from, and the maintainers' public key.
    QByteArray UpdateServer;
    QByteArray UpdateKey;
};

} // namespace morva
