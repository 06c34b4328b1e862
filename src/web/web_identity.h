#pragma once

#include "config/web_role.h"
#include "core/acting_admin.h"

#include <QByteArray>
#include <QStringList>

namespace morva {

struct TWebConfig;

// Who a web request or live client acts as: a logged-in account or an API token.
struct WebIdentity {
    QByteArray user; // the account's name, or the token's name
    WebRole role = WebRole::Viewer;
    bool token = false;
    QStringList groups; // the server groups it may act on; empty: every server

    // The origin recorded in the audit for what this identity sends: "web <user>" or "token <name>".
    QByteArray origin() const { return (token ? QByteArrayLiteral("token ") : QByteArrayLiteral("web ")) + user; }

    // The engine's view of it: its name, rank (owner 3, admin 2, moderator 1, viewer 0), groups and
    // the longest ban its role may place ([WEB] MaxBanModerator, MaxBanAdmin; the owner has none).
    Actor actor(const TWebConfig& config) const;
};

} // namespace morva
