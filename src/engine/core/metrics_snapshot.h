#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace morva {

// One server's figures for the metrics.
struct ServerMetrics {
    int tab = 0; // 1-based, as the tabs are numbered for users
    QByteArray name;
    bool connected = false;
    int players = 0;
    quint64 linesReceived = 0;
    quint64 commandsSent = 0;
    quint64 reconnects = 0;
    std::optional<qint64> lastRefreshAgeSeconds; // none: no refresh yet
    std::optional<double> roundTripSeconds;      // none: no command echoed yet
    bool down = false;                           // the down alarm is raised for it
};

// What the engine tells a metrics scrape, gathered at once on the engine's thread; the web side adds
// its own clients and renders it.
struct MetricsSnapshot {
    QList<ServerMetrics> servers;
    // None where the service is not there (the history off, no IRC bot).
    std::optional<qint64> historyQueue;
    std::optional<quint64> historyDropped;
    std::optional<qint64> ircQueue;
    std::optional<quint64> ircDropped;
    // None while no webhook is configured.
    std::optional<qint64> webhookQueue;
    std::optional<quint64> webhooksDelivered;
    std::optional<quint64> webhooksFailed;
    std::optional<quint64> webhooksDropped;
    int webClients = 0;
    std::optional<double> cpuSeconds;
    std::optional<qint64> residentBytes;
};

} // namespace morva
