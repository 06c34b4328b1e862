#include "core/engine_core.h"

#include "core/connection_manager.h"
#include "core/line_pipeline.h"
#include "core/player_checks.h"
#include "core/refresh_view.h"
#include "core/send_origin.h"
#include "core/server_dialect.h"
#include "core/session_log.h"

#include <QDir>
#include <QLocale>

namespace morva {

EngineCore::EngineCore(DataDir dir, Clock& clock, TimerFactory& timers, Prompter& prompter, QObject* parent)
    : QObject(parent)
    , m_dir(std::move(dir))
    , m_clock(clock)
    , m_timers(timers)
    , m_prompter(prompter)
    , m_slots(timers)
{
    QDir().mkpath(m_dir.root());
    m_connections = std::make_unique<ConnectionManager>(*this);
    m_pipeline = std::make_unique<LinePipeline>(*this);
    m_refreshView = std::make_unique<RefreshView>(m_slots, m_config);
    m_playerChecks = std::make_unique<PlayerChecks>(*this);

    m_refreshTimer = m_timers.createTimer();
    connect(m_refreshTimer.get(), &Timer::timeout, this, &EngineCore::onRefreshTick);
    applyRefreshInterval();
    m_refreshTimer->setEnabled(true);

    // The countdown runs exactly while the current slot is connected.
    m_timeLeftTimer = m_timers.createTimer();
    m_timeLeftTimer->setInterval(1000);
    connect(m_timeLeftTimer.get(), &Timer::timeout, this, &EngineCore::onTimeLeftTick);
    connect(m_connections.get(), &ConnectionManager::slotConnectionChanged, this, &EngineCore::followCurrentSlot);
    connect(&m_slots, &SlotTable::currentChanged, this, &EngineCore::followCurrentSlot);
}

void EngineCore::applyRefreshInterval()
{
    m_refreshTimer->setInterval(m_config.RefreshTimeMs);
}

void EngineCore::onRefreshTick()
{
    if (!m_config.Refresh)
        return;
    for (int i = 0; i < m_slots.count(); ++i)
        if (m_slots.at(i).connected())
            m_slots.at(i).Client->sendLine("REFRESHX");
}

void EngineCore::onTimeLeftTick()
{
    if (m_slots.count() == 0)
        return;
    m_refreshView->countdownTick();
}

void EngineCore::followCurrentSlot()
{
    m_timeLeftTimer->setEnabled(m_slots.count() > 0 && m_slots.currentSlot().connected());
}

void EngineCore::requestRefresh(int slot)
{
    if (!m_slots.valid(slot) || !m_slots.at(slot).connected())
        return;
    m_refreshView->setSort(1, m_refreshView->sortDirection());
    m_slots.at(slot).Client->sendLine("REFRESHX");
}

EngineCore::~EngineCore()
{
    // Connections close without running events or scripts while the engine goes away.
    for (int i = 0; i < m_slots.count(); ++i)
        m_slots.at(i).Client->blockSignals(true);
}

bool EngineCore::anyConnected() const
{
    for (int i = 0; i < m_slots.count(); ++i)
        if (m_slots.at(i).connected())
            return true;
    return false;
}

void EngineCore::announceToChannel(const QByteArray& text)
{
    if (ChannelLink* c = channel(); c && c->isConnected())
        c->announce(text);
}

void EngineCore::resetScriptCondition()
{
    if (ScriptRunner* r = scriptRunner())
        r->resetCondition();
}

QByteArray EngineCore::timePrefix() const
{
    const QTime t = m_clock.now().time();
    if (!t.isValid())
        return "() ";
    char text[] = "(00:00:00) ";
    writeClockText(t, text + 1);
    return QByteArray(text, sizeof text - 1);
}

QByteArray EngineCore::sessionDate() const
{
    const QDateTime now = m_clock.now();
    const QLocale c = QLocale::system();
    const QDate d = now.date();
    return (c.dayName(d.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
            c.monthName(d.month(), QLocale::ShortFormat) + QLatin1Char(' ') +
            now.toString(QStringLiteral("dd HH:mm:ss yyyy")))
        .toLocal8Bit();
}

void EngineCore::consoleLine(int slot, const QByteArray& text)
{
    if (m_slots.valid(slot))
        m_slots.at(slot).Console->append(timePrefix() + text);
}

void EngineCore::logLine(int slot, const QByteArray& line)
{
    if (!m_slots.valid(slot))
        return;
    WriteToLog(m_dir, m_slots.at(slot), line);
    Q_EMIT lineLogged(slot, line);
}

void EngineCore::logSessionClose(int slot)
{
    logLine(slot, "Session Close: " + sessionDate());
    logLine(slot, QByteArray());
    if (m_slots.valid(slot))
        m_slots.at(slot).Log.close(); // held open only while its session lasts
}

bool EngineCore::sendToSlot(int slot, const QByteArray& line)
{
    if (!m_slots.valid(slot))
        return false;
    TServerList& s = m_slots.at(slot);
    if (!s.connected())
        return false;
    // Admins' habits and scripts use the classic commands; a server that renamed them gets its names.
    const OutgoingLine out = s.Client->dialect().translate(line);
    if (!out.notice.isEmpty()) {
        consoleLine(slot, out.notice);
        return false;
    }
    return s.Client->sendLine(out.line);
}

bool EngineCore::slotEventOn(int slot, int event) const
{
    return m_slots.valid(slot) && event >= 0 && event <= 12 && m_slots.at(slot).EventOn[size_t(event)];
}

void EngineCore::raiseSlotEvent(int slot, int event, const QList<QByteArray>& names, const QList<QByteArray>& values)
{
    if (!slotEventOn(slot, event))
        return;
    runScript(m_slots.at(slot).EventFile.value(event), slot, names, values);
}

void EngineCore::raiseGlobalEvent(int event, const QList<QByteArray>& names, const QList<QByteArray>& values)
{
    if (event < 0 || event > 6 || !m_config.EventOn[size_t(event)])
        return;
    runScript(m_config.EventFile.value(event), m_slots.current(), names, values);
}

void EngineCore::runScript(const QByteArray& scriptFile, int slot, const QList<QByteArray>& names,
                           const QList<QByteArray>& values)
{
    if (ScriptRunner* r = scriptRunner())
        r->runScript(names, values, scriptFile, slot);
}

void EngineCore::Kickall(const QByteArray& prefix, int slot)
{
    if (!m_slots.valid(slot))
        return;
    const SendOrigin origin("group command");
    TServerList& s = m_slots.at(slot);
    for (int e = RefreshImage::Entries; e >= 1; --e)
        if (s.PlayerTeam[e] < 6)
            sendToSlot(slot, prefix + ' ' + QByteArray::number(s.PlayerNum[e]));
}

} // namespace morva
