#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>

#include <deque>
#include <optional>
#include <utility>

namespace morva {

// What a server did over this run, for the metrics and the down alarm: lines received, commands
// sent, connections opened, the last refresh packet and how long the last command took to come back
// as the server's echo. Counted by the core as lines come and go; the counters only grow.
class ServerStats final {
public:
    // Commands waiting for their echo; older ones are forgotten (a server that echoes nothing).
    static constexpr int MaxAwaitingEcho = 16;

    quint64 linesReceived() const { return m_linesReceived; }
    quint64 commandsSent() const { return m_commandsSent; }
    quint64 connects() const { return m_connects; }
    // Connections opened after the first one of this run.
    quint64 reconnects() const { return m_connects > 0 ? m_connects - 1 : 0; }
    // The engine's clock at the last connect and the last applied refresh packet; invalid: none yet.
    const QDateTime& connectedAt() const { return m_connectedAt; }
    const QDateTime& lastRefresh() const { return m_lastRefresh; }
    // Whether a refresh packet has come on the connection opened last.
    bool refreshedSinceConnect() const { return m_refreshedSinceConnect; }
    // Seconds from the last echoed command's sending to its echo.
    std::optional<double> lastRoundTrip() const { return m_lastRoundTrip; }

    void lineReceived() { ++m_linesReceived; }
    // A command handed to the connection; one starting with "/" waits for its echo.
    void commandSent(const QByteArray& line);
    // A line the server sent that may be a command's echo (its " (IP)" already taken off): the
    // oldest command waiting with this text is answered, and those sent before it are given up.
    void echoSeen(const QByteArray& line);
    void connected(const QDateTime& at);
    void refreshed(const QDateTime& at);

private:
    quint64 m_linesReceived = 0;
    quint64 m_commandsSent = 0;
    quint64 m_connects = 0;
    QDateTime m_connectedAt;
    QDateTime m_lastRefresh;
    bool m_refreshedSinceConnect = false;
    std::optional<double> m_lastRoundTrip;
    // Round trips are measured on the monotonic clock: the engine's clock tells whole seconds.
    std::deque<std::pair<QByteArray, QElapsedTimer>> m_awaitingEcho;
};

} // namespace morva
