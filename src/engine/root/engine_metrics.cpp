/*
 * Builds one metrics snapshot by reading the engine's live state. It walks the server table to
 * make one entry per server, then reads the queue and loss counters of the history, the IRC client
 * and the webhooks, and finally the process' CPU time and resident memory. Each optional service
 * is read only when it exists and is in use, so the fields of a missing one keep the values a
 * fresh MetricsSnapshot holds. A single `now` is taken up front so every server's refresh age is
 * measured against the same moment.
 */
#include "root/engine_metrics.h"

#include "automation/down_alarm.h"
#include "core/process_stats.h"
#include "history/history.h"
#include "irc/irc_client.h"
#include "irc/irc_relay.h"
#include "root/engine.h"
#include "webhooks/webhooks.h"

namespace morva {

MetricsSnapshot CollectMetrics(Engine& engine)
{
    MetricsSnapshot m;
    const QDateTime now = engine.clock().now();
    const ServerTable& servers = engine.servers();
    for (int i = 0; i < servers.count(); ++i) {
        const Server& s = servers.at(i);
        const ServerStats& stats = s.stats();
        ServerMetrics sm;
        // Tabs are numbered from 1, so the first server in the table reports tab 1.
        sm.tab = i + 1;
        sm.name = s.name();
        sm.connected = s.connected();
        sm.players = s.playerCount();
        sm.linesReceived = stats.linesReceived();
        sm.commandsSent = stats.commandsSent();
        sm.reconnects = stats.reconnects();
        // Left unset when no refresh has happened yet; the age is clamped at 0, so a refresh
        // stamped after `now` reads 0 instead of a negative age.
        if (stats.lastRefresh().isValid())
            sm.lastRefreshAgeSeconds = std::max<qint64>(0, stats.lastRefresh().secsTo(now));
        sm.roundTripSeconds = stats.lastRoundTrip();
        // A missing down alarm counts as not down; the alarm is asked by the server's zero-based
        // index, not by its tab number.
        sm.down = engine.downAlarm() && engine.downAlarm()->isDown(i);
        m.servers.append(sm);
    }
    if (History* h = engine.history(); h && h->active()) {
        m.historyQueue = h->queueDepth();
        m.historyDropped = h->droppedTotal();
    }
    if (IrcRelay* irc = engine.irc()) {
        m.ircQueue = irc->client().queuedMessages();
        m.ircDropped = irc->client().droppedTotal();
    }
    // Webhook figures are only collected when at least one hook is configured.
    if (Webhooks* hooks = engine.webhooks(); hooks && hooks->hookCount() > 0) {
        m.webhookQueue = hooks->queued();
        m.webhooksDelivered = hooks->delivered();
        m.webhooksFailed = hooks->failed();
        m.webhooksDropped = hooks->dropped();
    }
    m.cpuSeconds = process_stats::cpuSeconds();
    m.residentBytes = process_stats::residentBytes();
    return m;
}

} // namespace morva
