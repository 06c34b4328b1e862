#pragma once

#include "core/number_text.h"

#include <QByteArray>
#include <QList>

namespace morva {

// What a user sets for one server (a tab), as every front end edits it: the settings pages, the
// configuration file and any later console hand one of these to Server::applySettings. Numbers come
// as typed; the server reads them when it applies the values.
struct ServerSettings {
    bool SavePass = true;
    bool Logging = true;
    bool AutoSwap = false;
    bool AutoBalance = false;
    NumberText BalanceDiff{2};
    bool AutoMsg = false;          // whether the automatic-message timer runs
    NumberText AutoMsgSeconds{60}; // its interval
    QList<QByteArray> AutoMsgList; // one message per entry; empty entries are dropped
    bool HideLobby = true;
    bool HideKills = false;
    bool History = true; // the history records this tab
    bool AutoRetry = false;
    bool AutoConnect = false;

    friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
};

// One script timer's row as the Timers page edits it.
struct ScriptTimerSettings {
    QByteArray Name;
    bool Enabled = true;
    NumberText Repeat{1};
    NumberText IntervalSeconds{60};
    QByteArray ScriptFile;

    friend bool operator==(const ScriptTimerSettings&, const ScriptTimerSettings&) = default;
};

} // namespace morva
