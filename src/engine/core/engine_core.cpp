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
    , m_servers(timers)
{
    QDir().mkpath(m_dir.root());
    m_connections = std::make_unique<ConnectionManager>(*this);
    m_pipeline = std::make_unique<LinePipeline>(*this);
    m_refreshView = std::make_unique<RefreshView>(m_servers, m_config);
    m_playerChecks = std::make_unique<PlayerChecks>(*this);

    m_refreshTimer = m_timers.createTimer();
    connect(m_refreshTimer.get(), &Timer::timeout, this, &EngineCore::onRefreshTick);
    applyRefreshInterval();
    m_refreshTimer->setEnabled(true);

    // The countdown runs exactly while the current server is connected.
    m_timeLeftTimer = m_timers.createTimer();
    m_timeLeftTimer->setInterval(1000);
    connect(m_timeLeftTimer.get(), &Timer::timeout, this, &EngineCore::onTimeLeftTick);
    connect(m_connections.get(), &ConnectionManager::serverConnectionChanged, this, &EngineCore::followCurrentServer);
    connect(&m_servers, &ServerTable::currentChanged, this, &EngineCore::followCurrentServer);
}

void EngineCore::applyRefreshInterval()
{
    m_refreshTimer->setInterval(m_config.RefreshTimeMs);
}

void EngineCore::onRefreshTick()
{
    if (!m_config.Refresh)
        return;
    for (int i = 0; i < m_servers.count(); ++i)
        if (m_servers.at(i).connected())
            m_servers.at(i).Client->sendLine("REFRESHX");
}

void EngineCore::onTimeLeftTick()
{
    if (m_servers.count() == 0)
        return;
    m_refreshView->countdownTick();
}

void EngineCore::followCurrentServer()
{
    m_timeLeftTimer->setEnabled(m_servers.count() > 0 && m_servers.currentServer().connected());
}

void EngineCore::requestRefresh(int server)
{
    if (!m_servers.valid(server) || !m_servers.at(server).connected())
        return;
    m_refreshView->setSort(1, m_refreshView->sortDirection());
    m_servers.at(server).Client->sendLine("REFRESHX");
}

EngineCore::~EngineCore()
{
    // Connections close without running events or scripts while the engine goes away.
    for (int i = 0; i < m_servers.count(); ++i)
        m_servers.at(i).Client->blockSignals(true);
}

bool EngineCore::anyConnected() const
{
    for (int i = 0; i < m_servers.count(); ++i)
        if (m_servers.at(i).connected())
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

void EngineCore::consoleLine(int server, const QByteArray& text)
{
    if (m_servers.valid(server))
        m_servers.at(server).Console->append(timePrefix() + text);
}

void EngineCore::logLine(int server, const QByteArray& line)
{
    if (!m_servers.valid(server))
        return;
    WriteToLog(m_dir, m_servers.at(server), line);
    Q_EMIT lineLogged(server, line);
}

void EngineCore::logSessionClose(int server)
{
    logLine(server, "Session Close: " + sessionDate());
    logLine(server, QByteArray());
    if (m_servers.valid(server))
        m_servers.at(server).Log.close(); // held open only while its session lasts
}

bool EngineCore::sendToServer(int server, const QByteArray& line)
{
    if (!m_servers.valid(server))
        return false;
    Server& s = m_servers.at(server);
    if (!s.connected())
        return false;
    // Admins' habits and scripts use the classic commands; a server that renamed them gets its names.
    const OutgoingLine out = s.Client->dialect().translate(line);
    if (!out.notice.isEmpty()) {
        consoleLine(server, out.notice);
        return false;
    }
    return s.Client->sendLine(out.line);
}

bool EngineCore::serverEventOn(int server, int event) const
{
    return m_servers.valid(server) && findEvent(EventSection::Server, event) &&
           m_servers.at(server).EventOn[size_t(event)];
}

void EngineCore::raiseServerEvent(int server, int event, const QList<QByteArray>& names,
                                  const QList<QByteArray>& values)
{
    if (!serverEventOn(server, event))
        return;
    runScript(m_servers.at(server).EventFile.value(event), server, names, values);
}

void EngineCore::raiseGlobalEvent(int event, const QList<QByteArray>& names, const QList<QByteArray>& values)
{
    if (!findEvent(EventSection::Global, event) || !m_config.EventOn[size_t(event)])
        return;
    runScript(m_config.EventFile.value(event), m_servers.current(), names, values);
}

void EngineCore::runScript(const QByteArray& scriptFile, int server, const QList<QByteArray>& names,
                           const QList<QByteArray>& values)
{
    if (ScriptRunner* r = scriptRunner())
        r->runScript(names, values, scriptFile, server);
}

void EngineCore::Kickall(const QByteArray& prefix, int server)
{
    if (!m_servers.valid(server))
        return;
    const SendOrigin origin("group command");
    Server& s = m_servers.at(server);
    for (int e = RefreshImage::Entries; e >= 1; --e)
        if (s.PlayerTeam[e] < 6)
            sendToServer(server, prefix + ' ' + QByteArray::number(s.PlayerNum[e]));
}

} // namespace morva
