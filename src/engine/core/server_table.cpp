/*
 * Owns the servers in tab order and turns each server's own signals into signals carrying its
 * current index. The index is looked up again each time, because remove() moves later servers
 * down. Lookups by connection, timer, endpoint or group are linear scans over the table and return
 * -1 or an empty list when nothing matches.
 */
#include "core/server_table.h"

#include "core/server_groups.h"

namespace morva {

ServerTable::ServerTable(TimerFactory& timers, QObject* parent)
    : QObject(parent)
    , m_timers(timers)
{
}

ServerTable::~ServerTable() = default;

int ServerTable::create()
{
    if (isFull())
        return -1;
    const int n = count();
    auto s = std::make_unique<Server>(m_timers, "Server" + QByteArray::number(n + 1));
    Server* server = s.get();
    // The index is found when the signal comes, not captured here: after a removal this server may
    // sit at a lower tab.
    connect(server, &Server::captionChanged, this, [this, server](const QByteArray& caption) {
        if (const int i = indexOf(server); i >= 0)
            Q_EMIT captionChanged(i, caption);
    });
    connect(server, &Server::groupsChanged, this, [this, server] {
        if (const int i = indexOf(server); i >= 0)
            Q_EMIT groupsChanged(i);
    });
    m_servers.push_back(std::move(s));
    Q_EMIT serverCreated(n);
    return n;
}

void ServerTable::remove(int k)
{
    if (!valid(k))
        return;
    // The server is taken out before the erase and lives until the function returns, so it is
    // destroyed after serverRemoved has been emitted.
    auto gone = std::move(m_servers[size_t(k)]);
    m_servers.erase(m_servers.begin() + k);
    // Example: current 3 and tab 1 removed gives 2; with the last tab current and removed, it
    // steps back one. The index never goes below 0, and no currentChanged is emitted.
    if (m_current > k || m_current >= count())
        m_current = qMax(0, m_current - 1);
    // Both are silenced before the server is destroyed, so closing its connection reaches no
    // listener of this table.
    gone->connection().blockSignals(true);
    gone->disconnect(this);
    Q_EMIT serverRemoved(k);
}

void ServerTable::setCurrent(int i)
{
    if (!valid(i) || i == m_current)
        return;
    m_current = i;
    Q_EMIT currentChanged(i);
}

void ServerTable::requestCurrent(int i)
{
    if (valid(i))
        Q_EMIT currentRequested(i);
}

int ServerTable::indexOf(const Server* server) const
{
    for (int i = 0; i < count(); ++i)
        if (m_servers[size_t(i)].get() == server)
            return i;
    return -1;
}

std::vector<int> ServerTable::serversByEndpoint(const QByteArray& host, quint16 port) const
{
    std::vector<int> out;
    for (int i = 0; i < count(); ++i)
        if (at(i).host() == host && at(i).port() == port)
            out.push_back(i);
    return out;
}

std::vector<int> ServerTable::groupMembers(const QString& group) const
{
    // "all" in any case names every server; any other name is left to each server's inGroup().
    const bool all = server_groups::normalized(group) == server_groups::All;
    std::vector<int> out;
    for (int i = 0; i < count(); ++i)
        if (all || at(i).inGroup(group))
            out.push_back(i);
    return out;
}

int ServerTable::indexOf(const ServerConnection* client) const
{
    for (int i = 0; i < count(); ++i)
        if (&at(i).connection() == client)
            return i;
    return -1;
}

int ServerTable::indexOfRetryTimer(const Timer* t) const
{
    for (int i = 0; i < count(); ++i)
        if (&at(i).retryTimer() == t)
            return i;
    return -1;
}

int ServerTable::indexOfAutoMsgTimer(const Timer* t) const
{
    for (int i = 0; i < count(); ++i)
        if (&at(i).autoMessageTimer() == t)
            return i;
    return -1;
}

} // namespace morva
