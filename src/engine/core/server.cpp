#include "core/server.h"

namespace morva {

const QList<QByteArray>& Server::eventNames()
{
    static const QList<QByteArray> names{
        "OnLoad",       "OnExit",        "OnConnect",     "OnDisconnect",   "OnJoinRequest",
        "OnPlayerJoin", "OnPlayerLeave", "OnPlayerSpeak", "OnAdminConnect", "OnAdminDisconnect",
        "OnTimeLeft",   "OnData",        "OnRefresh"};
    return names;
}

int Server::playerCount() const
{
    if (!connected())
        return 0;
    int n = 0;
    for (int e = 1; e <= Entries; ++e)
        if (listed(e))
            ++n;
    return n;
}

} // namespace morva
