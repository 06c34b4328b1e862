#pragma once

#include "config/web_role.h"

#include <QByteArray>

namespace morva {

// Who a web request or live client acts as: a logged-in account or an API token.
struct WebIdentity {
    QByteArray user; // the account's name, or the token's name
    WebRole role = WebRole::Viewer;
    bool token = false;

    // The origin recorded in the audit for what this identity sends: "web <user>" or "token <name>".
    QByteArray origin() const { return (token ? QByteArrayLiteral("token ") : QByteArrayLiteral("web ")) + user; }
};

} // namespace morva
