/*
 * Checks every server on a timer. It raises an alarm when a server meant to be up has gone unseen
 * for the configured number of seconds, and an all-clear once the server is seen again. State
 * keyed by Server pointer holds when the server was last seen well, when its alarm began and
 * whether it was meant to be up. Each check rebuilds this table from the current servers and only
 * then tells the channel and the signals.
 */
#include "automation/down_alarm.h"

#include "core/connection_manager.h"
#include "core/engine_core.h"
#include "core/line_pipeline.h"

#include <algorithm>

namespace morva {

namespace {

QByteArray endpointOf(const Server& s)
{
    return s.host() + ':' + QByteArray::number(s.port());
}

// 59 gives "59 s", 600 gives "10 min" and 7500 gives "2 h 5 min".
QByteArray durationText(qint64 seconds)
{
    if (seconds < 120)
        return QByteArray::number(seconds) + " s";
    if (seconds < 2 * 3600)
        return QByteArray::number(seconds / 60) + " min";
    return QByteArray::number(seconds / 3600) + " h " + QByteArray::number(seconds % 3600 / 60) + " min";
}

} // namespace

DownAlarm::DownAlarm(EngineCore& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_timer(engine.timerFactory().createTimer())
{
    m_timer->setInterval(CheckMs);
    connect(m_timer.get(), &Timer::timeout, this, &DownAlarm::check);
    m_timer->setEnabled(true);
}

DownAlarm::~DownAlarm() = default;

bool DownAlarm::isDown(int tab) const
{
    if (!m_engine.servers().valid(tab))
        return false;
    const auto it = m_watches.constFind(&m_engine.servers().at(tab));
    return it != m_watches.constEnd() && it->alarmSince.isValid();
}

qint64 DownAlarm::refreshTolerance() const
{
    const TConfigGlobal& c = m_engine.config();
    if (!c.Refresh || c.RefreshTimeMs <= 0)
        return 0;
    // Twice the refresh period plus the packet timeout, in seconds; a 30000 ms refresh contributes
    // 60.
    return 2 * qint64(c.RefreshTimeMs) / 1000 + LinePipeline::PacketTimeoutMs / 1000;
}

void DownAlarm::check()
{
    const int limitSeconds = m_engine.config().DownAlarmSeconds;
    if (limitSeconds <= 0) {
        // Off: alarms in force end without a word, and a later start counts from then.
        m_watches.clear();
        return;
    }
    const QDateTime now = m_engine.clock().now();
    const qint64 tolerance = refreshTolerance();
    const ServerTable& servers = m_engine.servers();
    QHash<const Server*, Watch> watches;
    struct Told {
        int tab;
        bool down;
        qint64 seconds;
    };
    QList<Told> told;
    for (int tab = 0; tab < servers.count(); ++tab) {
        const Server& s = servers.at(tab);
        const ServerStats& stats = s.stats();
        // A server is meant to be up if it has connected before or auto-connects, and it is
        // connected or not waiting on the user.
        const bool meant =
            (stats.connects() > 0 || s.autoConnect()) && (s.connected() || !ConnectionManager::waitsForUser(s));
        const auto known = m_watches.constFind(&s);
        const bool first = known == m_watches.constEnd();
        Watch w = first ? Watch{now, {}, meant} : *known;
        // When a server becomes meant, the clock starts now, so time spent unwatched does not
        // count.
        if (meant && !w.meant)
            w.lastWell = std::max(w.lastWell, now); // watched from now on
        w.meant = meant;
        if (s.connected() && stats.refreshedSinceConnect()) {
            // With refresh on, the last refresh is when the server was seen well. Otherwise a
            // connected, refreshed server counts as seen now.
            const QDateTime seen = tolerance > 0 ? stats.lastRefresh() : now;
            w.lastWell = first ? seen : std::max(w.lastWell, seen);
        }
        if (w.alarmSince.isValid() && w.lastWell > w.alarmSince) {
            told.append({tab, false, w.alarmSince.secsTo(now)});
            w.alarmSince = QDateTime();
        }
        // A connected server gets at least the tolerance: a limit of 30 with a tolerance of 70
        // gives 70.
        const qint64 limit = s.connected() ? std::max<qint64>(limitSeconds, tolerance) : limitSeconds;
        if (meant && !w.alarmSince.isValid() && w.lastWell.secsTo(now) >= limit) {
            // The alarm dates from the last good sighting, and the signal carries that time in
            // epoch seconds.
            w.alarmSince = w.lastWell;
            told.append({tab, true, w.lastWell.toSecsSinceEpoch()});
        }
        watches.insert(&s, w);
    }
    // Servers no longer listed drop out here, and isDown already answers from the new state when
    // listeners are told.
    m_watches = std::move(watches);
    for (const Told& t : told) {
        if (!m_engine.servers().valid(t.tab))
            continue;
        const Server& s = m_engine.servers().at(t.tab);
        if (t.down) {
            const qint64 downFor = QDateTime::fromSecsSinceEpoch(t.seconds).secsTo(now);
            m_engine.announceToChannel("Server down: " + s.name() + " (" + endpointOf(s) + "), not seen well for " +
                                       durationText(downFor) + ".");
            Q_EMIT alarm(t.tab, t.seconds);
        } else {
            m_engine.announceToChannel("Server back: " + s.name() + " (" + endpointOf(s) + ") after " +
                                       durationText(t.seconds) + ".");
            Q_EMIT allClear(t.tab, t.seconds);
        }
    }
}

} // namespace morva
