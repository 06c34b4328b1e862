/*
 * Counts a server's received lines, sent commands and connects, and times the round trip of each
 * "/" command by keeping it with a started monotonic timer until a matching echo arrives.
 */
#include "core/server_stats.h"

namespace morva {

void ServerStats::commandSent(const QByteArray& line)
{
    ++m_commandsSent;
    if (!line.startsWith('/'))
        return;
    // The queue holds at most 16 commands; the oldest goes first.
    if (m_awaitingEcho.size() >= MaxAwaitingEcho)
        m_awaitingEcho.pop_front();
    QElapsedTimer sent;
    sent.start();
    m_awaitingEcho.emplace_back(line, sent);
}

void ServerStats::echoSeen(const QByteArray& line)
{
    if (m_awaitingEcho.empty() || !line.startsWith('/'))
        return;
    for (auto it = m_awaitingEcho.begin(); it != m_awaitingEcho.end(); ++it) {
        if (it->first != line)
            continue;
        m_lastRoundTrip = double(it->second.nsecsElapsed()) / 1e9;
        // Everything up to the match is erased: with /a, /b, /c waiting, an echo of /b times /b
        // and leaves only /c.
        m_awaitingEcho.erase(m_awaitingEcho.begin(), it + 1);
        return;
    }
}

void ServerStats::connected(const QDateTime& at)
{
    ++m_connects;
    m_connectedAt = at;
    m_refreshedSinceConnect = false;
    // What was sent on the connection before is not echoed on this one.
    m_awaitingEcho.clear();
}

void ServerStats::refreshed(const QDateTime& at)
{
    m_lastRefresh = at;
    m_refreshedSinceConnect = true;
}

} // namespace morva
