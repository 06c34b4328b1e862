#include "core/server_table.h"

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
    auto s = std::make_unique<Server>();
    s->EventFile = QList<QByteArray>(ServerEventSlots);
    s->RetryTimer = m_timers.createTimer();
    s->RetryTimer->setInterval(10000);
    s->AutoMsgTimer = m_timers.createTimer();
    s->AutoMsgTimer->setInterval(60000);
    s->Client = std::make_unique<ServerConnection>();
    s->Console = std::make_unique<ServerConsole>();
    s->Name = "Server" + QByteArray::number(n + 1);
    s->Caption = s->Name;
    m_servers.push_back(std::move(s));
    Q_EMIT serverCreated(n);
    return n;
}

void ServerTable::remove(int k)
{
    if (!valid(k))
        return;
    auto gone = std::move(m_servers[size_t(k)]);
    m_servers.erase(m_servers.begin() + k);
    if (m_current > k || m_current >= count())
        m_current = qMax(0, m_current - 1);
    gone->Client->blockSignals(true);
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

void ServerTable::setCaption(int i, const QByteArray& caption)
{
    if (!valid(i))
        return;
    at(i).Caption = caption;
    Q_EMIT captionChanged(i, caption);
}

std::vector<int> ServerTable::serversByEndpoint(const QByteArray& host, quint16 port) const
{
    std::vector<int> out;
    for (int i = 0; i < count(); ++i)
        if (at(i).Client->host() == host && at(i).Client->port() == port)
            out.push_back(i);
    return out;
}

int ServerTable::indexOf(const ServerConnection* client) const
{
    for (int i = 0; i < count(); ++i)
        if (at(i).Client.get() == client)
            return i;
    return -1;
}

int ServerTable::indexOfRetryTimer(const Timer* t) const
{
    for (int i = 0; i < count(); ++i)
        if (at(i).RetryTimer.get() == t)
            return i;
    return -1;
}

int ServerTable::indexOfAutoMsgTimer(const Timer* t) const
{
    for (int i = 0; i < count(); ++i)
        if (at(i).AutoMsgTimer.get() == t)
            return i;
    return -1;
}

} // namespace morva
