/*
 * Builds the engine core's parts over one server table and configuration, and runs two timers. The
 * refresh timer sends REFRESHX to every connected server while Refresh is on. The one-second
 * countdown timer is switched by followCurrentServer whenever a connection changes or the current
 * tab moves. Outgoing lines go through sendToServer, which translates them into the server's
 * dialect and counts them. settingsValues copies settings into a SettingsValues snapshot, and
 * applySettings writes them back, checking as it goes and returning the first refusal's text.
 * Scripts and channel announcements go through QPointer seams and are skipped while these are
 * null.
 */
#include "core/engine_core.h"

#include "core/connection_manager.h"
#include "core/line_pipeline.h"
#include "core/player_checks.h"
#include "core/player_list_model.h"
#include "core/refresh_view.h"
#include "core/send_origin.h"
#include "core/server_dialect.h"
#include "core/server_groups.h"
#include "core/session_log.h"
#include "core/web_settings_text.h"

#include <QDir>
#include <QLocale>

#include <climits>

namespace morva {

EngineCore::EngineCore(DataDir dir, Clock& clock, TimerFactory& timers, Prompter& prompter, QObject* parent)
    : QObject(parent)
    , m_dir(std::move(dir))
    , m_clock(clock)
    , m_timers(timers)
    , m_prompter(prompter)
    , m_servers(timers)
{
    // Creates the data directory and any missing parents before anything writes configuration or
    // logs under it. It also succeeds when the directory already exists.
    QDir().mkpath(m_dir.root());
    m_connections = std::make_unique<ConnectionManager>(*this);
    m_pipeline = std::make_unique<LinePipeline>(*this);
    m_refreshView = std::make_unique<RefreshView>(m_servers, m_config);
    // The player list model wraps the refresh view, so it must be made after it.
    m_playerList = std::make_unique<PlayerListModel>(*m_refreshView);
    m_playerChecks = std::make_unique<PlayerChecks>(*this);

    m_refreshTimer = m_timers.createTimer();
    connect(m_refreshTimer.get(), &Timer::timeout, this, &EngineCore::onRefreshTick);
    // Takes the interval from the configuration as it stands now. Loading and applySettings call
    // applyRefreshInterval again later.
    applyRefreshInterval();
    m_refreshTimer->setEnabled(true);

    // The countdown runs exactly while the current server is connected.
    m_timeLeftTimer = m_timers.createTimer();
    // The timer is not enabled here; only followCurrentServer turns it on.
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
    // With Refresh off, the timer keeps ticking but sends nothing, so switching Refresh back on
    // needs no restart.
    if (!m_config.Refresh)
        return;
    for (int i = 0; i < m_servers.count(); ++i)
        if (m_servers.at(i).connected())
            m_servers.at(i).connection().sendLine("REFRESHX");
}

void EngineCore::onTimeLeftTick()
{
    if (m_servers.count() == 0)
        return;
    m_refreshView->countdownTick();
}

void EngineCore::followCurrentServer()
{
    // Runs on every connection change of any server and on every change of the current tab. The
    // countdown therefore runs for the tab being viewed, and stays off when the table is empty.
    m_timeLeftTimer->setEnabled(m_servers.count() > 0 && m_servers.currentServer().connected());
}

void EngineCore::requestRefresh(int server)
{
    if (!m_servers.valid(server) || !m_servers.at(server).connected())
        return;
    // Sorts column 1 and keeps the current direction. An invalid or disconnected server changes
    // neither the sort nor sends anything.
    m_refreshView->setSort(1, m_refreshView->sortDirection());
    m_servers.at(server).connection().sendLine("REFRESHX");
}

EngineCore::~EngineCore()
{
    // Connections close without running events or scripts while the engine goes away.
    for (int i = 0; i < m_servers.count(); ++i)
        m_servers.at(i).connection().blockSignals(true);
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
    // The channel is null when no bot was installed or it has been destroyed. In that case, as
    // while the bot is disconnected, the text is dropped.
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
    // An invalid clock time gives "() ".
    if (!t.isValid())
        return "() ";
    char text[] = "(00:00:00) ";
    // Fills the eight characters after the parenthesis. sizeof counts the terminating NUL, hence
    // the minus 1, which leaves 11 bytes such as "(14:05:09) ".
    writeClockText(t, text + 1);
    return QByteArray(text, sizeof text - 1);
}

QByteArray EngineCore::sessionDate() const
{
    const QDateTime now = m_clock.now();
    // Day and month names are the system locale's short names. The day of month, time and year
    // come from a fixed pattern, so only the names vary.
    const QLocale c = QLocale::system();
    const QDate d = now.date();
    return (c.dayName(d.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
            c.monthName(d.month(), QLocale::ShortFormat) + QLatin1Char(' ') +
            now.toString(QStringLiteral("dd HH:mm:ss yyyy")))
        .toLocal8Bit();
}

void EngineCore::consoleLine(int server, const QByteArray& text)
{
    // Lines for an index that is not a tab are dropped.
    if (m_servers.valid(server))
        m_servers.at(server).console().append(timePrefix() + text);
}

void EngineCore::logLine(int server, const QByteArray& line)
{
    if (!m_servers.valid(server))
        return;
    // Writes the log file first, then emits lineLogged for every valid server, whether or not its
    // tab keeps a log.
    WriteToLog(m_dir, m_servers.at(server), line);
    Q_EMIT lineLogged(server, line);
}

void EngineCore::logSessionClose(int server)
{
    logLine(server, "Session Close: " + sessionDate());
    // An empty line follows the closing stamp to separate sessions in the same file. Both lines go
    // through logLine, so listeners see them too.
    logLine(server, QByteArray());
    if (m_servers.valid(server))
        m_servers.at(server).log().close(); // held open only while its session lasts
}

bool EngineCore::sendToServer(int server, const QByteArray& line)
{
    if (!m_servers.valid(server))
        return false;
    Server& s = m_servers.at(server);
    if (!s.connected())
        return false;
    // Admins' habits and scripts use the classic commands; a server that renamed them gets its names.
    const OutgoingLine out = s.connection().dialect().translate(line);
    // A non-empty notice means the server lacks the command. The notice goes to the console with
    // the time prefix, nothing is sent, and the result is false.
    if (!out.notice.isEmpty()) {
        consoleLine(server, out.notice);
        return false;
    }
    if (!s.connection().sendLine(out.line))
        return false;
    // Only lines the connection accepted are counted, and in their translated form.
    s.stats().commandSent(out.line);
    return true;
}

int EngineCore::addServer()
{
    // The refusal is told through the prompter, so callers only check for -1.
    if (m_servers.isFull()) {
        m_prompter.message(Prompter::Kind::Error, "No more tabs: MORVA administers at most " +
                                                      QByteArray::number(ServerTable::MaxServers) +
                                                      " servers at once.");
        return -1;
    }
    return m_servers.create();
}

bool EngineCore::removeServer(int k)
{
    // An invalid index or the last remaining tab is refused before the user is asked anything.
    if (m_servers.count() <= 1 || !m_servers.valid(k))
        return false;
    if (m_servers.at(k).connected() && !m_prompter.yesNo("You are still connected. Close this tab anyway?"))
        return false;
    // Kept as a pointer so indexOf can find the server again after the close; an index could have
    // gone stale.
    const Server* server = &m_servers.at(k);
    connections().closeForTabRemoval(k);
    // The disconnect's event may have moved the server; act on where it is now.
    k = m_servers.indexOf(server);
    // A negative k means the server vanished during the close. The count is checked again because
    // tabs may have been removed meanwhile.
    if (k < 0 || m_servers.count() <= 1)
        return false;
    // Moves current away first: from tab 0 to tab 1, otherwise one to the left. For example,
    // removing current tab 3 makes tab 2 current.
    if (k == m_servers.current())
        m_servers.setCurrent(k == 0 ? 1 : k - 1);
    m_servers.remove(k);
    return true;
}

SettingsValues EngineCore::settingsValues(int k) const
{
    SettingsValues v;
    const TIRCConfig& irc = m_config.IRC;
    v.Irc = IrcSettings{
        irc.IP,  NumberText(irc.Port), irc.TLS,      irc.TLSFingerprint, irc.Nick,  irc.AltNick, irc.Channel,
        irc.Key, irc.Prefix,           irc.QNetAuth, irc.QUser,          irc.QPass, irc.ABot,    irc.ACmd};
    const TWebConfig& web = m_config.Web;
    // Secrets are not handed out: the metrics token, like the connection password and the history
    // database password below, is left empty, with a flag telling whether one is stored.
    v.Web = WebSettings{web.Enabled,
                        web.Address,
                        NumberText(web.Port),
                        web.CertFile,
                        web.KeyFile,
                        web_text::joinList(web.ModeratorCommands),
                        web.RequireTotp,
                        web_text::banLimitText(web.MaxBanModerator),
                        web_text::banLimitText(web.MaxBanAdmin),
                        web.Metrics,
                        std::nullopt,
                        !web.MetricsToken.isEmpty()};
    GlobalSettings& g = v.Global;
    g.Refresh = m_config.Refresh;
    // Read from the running timer and truncated to whole seconds, so 2500 ms shows as 2.
    g.RefreshSeconds = NumberText(m_refreshTimer->interval() / 1000);
    g.MinToTray = m_config.MinToTray;
    g.AutoSort = m_config.AutoSort;
    g.AutoUpdate = m_config.AutoUpdate;
    g.UpdateFrequency = m_config.UpdateFrequency;
    g.PlayersOnTab = m_config.PlayersOnTab;
    g.HistoryDays = NumberText(m_config.HistoryDays);
    // The 64-bit size is clamped before NumberText, so larger values show as 2147483647.
    g.HistoryMaxMB = NumberText(int(qMin<qint64>(m_config.HistoryMaxMB, INT_MAX)));
    g.DownAlarmSeconds = NumberText(m_config.DownAlarmSeconds);
    g.HistoryDatabase = m_config.HistoryDatabase;
    g.HistoryDatabasePassHeld = !m_config.HistoryDatabasePass.isEmpty();
    g.InstanceName = m_config.InstanceName;
    for (size_t e = 0; e < v.GlobalEvents.size(); ++e)
        v.GlobalEvents[e] = EventSetting{m_config.EventOn[e], m_config.EventFile.value(qsizetype(e))};
    // For an index that is not a tab, Tab and the server parts keep their defaults; only the
    // global, IRC and web parts are filled.
    if (m_servers.valid(k)) {
        const Server& s = m_servers.at(k);
        v.Tab = k;
        v.TabName = s.name();
        for (int t = 0; t < s.timerCount(); ++t)
            v.Timers.push_back(s.timerSettings(t));
        v.Connection = ConnectionSettings{s.name(),
                                          s.host(),
                                          NumberText(s.port()),
                                          std::nullopt,
                                          !s.password().isEmpty(),
                                          server_groups::text(s.groups()).toUtf8()};
        v.Server = s.settings();
        for (const EventInfo* e : eventsOf(EventSection::Server))
            v.ServerEvents[size_t(e->number)] = EventSetting{s.eventOn(e->number), s.eventFile(e->number)};
    }
    return v;
}

std::optional<QByteArray> EngineCore::applySettings(int k, const SettingsValues& v)
{
    // The server's address is read first: a wrong one changes nothing at all.
    const ConnectionSettings& c = v.Connection;
    std::optional<int> serverPort;
    QStringList groups;
    // With no valid tab these checks are skipped and serverPort stays empty. A port of 0 or 70000
    // is refused with its number in the text.
    if (m_servers.valid(k)) {
        serverPort = c.Port.value();
        if (!serverPort)
            return c.Port.refusal();
        if (*serverPort < 1 || *serverPort > 65535)
            return "A server's port must be from 1 to 65535, not " + QByteArray::number(*serverPort) + ".";
        if (c.Name.isEmpty())
            return QByteArray("A server needs a name.");
        auto parsed = server_groups::parse(QString::fromUtf8(c.Groups));
        // The parse yields either the accepted list or a QString refusal, to which a full stop is
        // added.
        if (const QString* refused = std::get_if<QString>(&parsed))
            return refused->toUtf8() + '.';
        groups = std::get<QStringList>(std::move(parsed));
    }
    TIRCConfig& irc = m_config.IRC;
    irc.IP = v.Irc.IP;
    const auto port = v.Irc.Port.value();
    // irc.IP is already assigned when a bad IRC port stops the apply, and it stays assigned.
    if (!port)
        return v.Irc.Port.refusal();
    irc.Port = *port;
    irc.TLS = v.Irc.TLS;
    irc.TLSFingerprint = v.Irc.TLSFingerprint.trimmed();
    irc.Nick = v.Irc.Nick;
    irc.AltNick = v.Irc.AltNick;
    irc.Channel = v.Irc.Channel;
    irc.Key = v.Irc.Key;
    irc.Prefix = v.Irc.Prefix;
    irc.QNetAuth = v.Irc.QNetAuth;
    irc.QUser = v.Irc.QUser;
    irc.QPass = v.Irc.QPass;
    irc.ABot = v.Irc.ABot;
    irc.ACmd = v.Irc.ACmd;
    if (auto refused = applyWebSettings(v.Web))
        return refused;

    const GlobalSettings& g = v.Global;
    m_config.Refresh = g.Refresh;
    m_config.MinToTray = g.MinToTray;
    m_config.AutoSort = g.AutoSort;
    m_config.AutoUpdate = g.AutoUpdate;
    // Clamped: 5 becomes 2 and -1 becomes 0.
    m_config.UpdateFrequency = quint8(qBound(0, g.UpdateFrequency, 2));
    m_config.PlayersOnTab = g.PlayersOnTab;
    const auto ms = g.RefreshSeconds.milliseconds();
    if (!ms)
        return g.RefreshSeconds.refusal();
    m_config.RefreshTimeMs = *ms;
    // Setting the same interval again would start the running timer's period over.
    if (m_refreshTimer->interval() != *ms)
        applyRefreshInterval();
    const auto days = g.HistoryDays.value();
    // Negative values are refused like non-numbers; zero is accepted.
    if (!days || *days < 0)
        return g.HistoryDays.refusal();
    m_config.HistoryDays = *days;
    const auto mb = g.HistoryMaxMB.value();
    if (!mb || *mb < 0)
        return g.HistoryMaxMB.refusal();
    m_config.HistoryMaxMB = *mb;
    const auto downAlarm = g.DownAlarmSeconds.value();
    if (!downAlarm || *downAlarm < 0)
        return g.DownAlarmSeconds.refusal();
    m_config.DownAlarmSeconds = *downAlarm;

    if (!m_servers.valid(k))
        return std::nullopt;
    Server& s = m_servers.at(k);
    // The Server checks its own settings. A refusal here leaves the name, endpoint, groups and
    // every event switch unchanged.
    if (auto refused = s.applySettings(v.Server))
        return refused;
    if (c.Name != s.name()) // the same name again would drop the caption's player count
        s.rename(c.Name);
    // An absent password keeps the stored one. The cast is exact because the port was checked to
    // lie within 1 to 65535.
    s.setEndpoint(c.Host, quint16(*serverPort), c.Password.value_or(s.password()));
    s.setGroups(groups);
    // Global event switches and files are written only on this path, once the valid tab's settings
    // have applied.
    for (size_t e = 0; e < v.GlobalEvents.size(); ++e) {
        m_config.EventOn[e] = v.GlobalEvents[e].On;
        m_config.EventFile[qsizetype(e)] = v.GlobalEvents[e].File;
    }
    for (const EventInfo* e : eventsOf(EventSection::Server))
        s.setEvent(e->number, v.ServerEvents[size_t(e->number)].On, v.ServerEvents[size_t(e->number)].File);
    return std::nullopt;
}

std::optional<QByteArray> EngineCore::applyWebSettings(const WebSettings& w)
{
    const auto typed = w.Port.value();
    if (!typed)
        return w.Port.refusal();
    if (*typed < 1 || *typed > 65535)
        return "The web console's port must be from 1 to 65535, not " + QByteArray::number(*typed) + ".";
    // Builds a fresh value and compares it with the stored one, so webSettingsChanged fires only
    // when something actually differs.
    TWebConfig web;
    web.Enabled = w.Enabled;
    web.Address = w.Address.trimmed();
    if (!web_text::isListenAddress(web.Address))
        return "'" + web.Address +
               "' is neither an IP address nor \"localhost\": the web console listens on an address, not a host name.";
    web.Port = quint16(*typed);
    web.CertFile = w.CertFile.trimmed();
    web.KeyFile = w.KeyFile.trimmed();
    if (web.CertFile.isEmpty() != web.KeyFile.isEmpty())
        return "The web console's TLS needs both a certificate file and a key file (or neither of them).";
    web.ModeratorCommands = web_text::splitList(w.ModeratorCommands);
    web.RequireTotp = web_text::splitRoles(web_text::joinList(w.RequireTotp));
    const auto moderatorLimit = web_text::banLimit(w.MaxBanModerator);
    if (!moderatorLimit)
        return web_text::banLimitRefusal("MaxBanModerator", w.MaxBanModerator);
    const auto adminLimit = web_text::banLimit(w.MaxBanAdmin);
    if (!adminLimit)
        return web_text::banLimitRefusal("MaxBanAdmin", w.MaxBanAdmin);
    web.MaxBanModerator = *moderatorLimit;
    web.MaxBanAdmin = *adminLimit;
    web.Metrics = w.Metrics;
    // An absent token keeps the stored one, trimmed either way. MetricsTokenStored is copied over
    // so it never makes the comparison differ.
    web.MetricsToken = w.MetricsToken.value_or(m_config.Web.MetricsToken).trimmed();
    web.MetricsTokenStored = m_config.Web.MetricsTokenStored;
    if (web == m_config.Web)
        return std::nullopt;
    m_config.Web = web;
    Q_EMIT webSettingsChanged();
    return std::nullopt;
}

bool EngineCore::serverEventOn(int server, int event) const
{
    return m_servers.valid(server) && m_servers.at(server).eventOn(event);
}

void EngineCore::raiseServerEvent(int server, int event, const QList<QByteArray>& names,
                                  const QList<QByteArray>& values)
{
    if (!serverEventOn(server, event))
        return;
    runScript(m_servers.at(server).eventFile(event), server, names, values);
}

void EngineCore::raiseGlobalEvent(int event, const QList<QByteArray>& names, const QList<QByteArray>& values)
{
    // Only events 0 to 6 are global; any other number, or one switched off, runs nothing. The
    // script runs for the current tab.
    if (event < 0 || event > 6 || !m_config.EventOn[size_t(event)])
        return;
    runScript(m_config.EventFile.value(event), m_servers.current(), names, values);
}

void EngineCore::runScript(const QByteArray& scriptFile, int server, const QList<QByteArray>& names,
                           const QList<QByteArray>& values)
{
    // Without an installed ScriptRunner, no script runs and nothing reports it.
    if (ScriptRunner* r = scriptRunner())
        r->runScript(names, values, scriptFile, server);
}

void EngineCore::sendToEveryPlayer(const QByteArray& prefix, int server)
{
    if (!m_servers.valid(server))
        return;
    // Lives for the whole loop, so it covers every send below.
    const SendOrigin origin("group command");
    Server& s = m_servers.at(server);
    // Walks the entries from RefreshImage::Entries down to 1. Entries with team 6 or more count as
    // empty and are skipped, and each send goes through sendToServer for translation and the
    // connected check.
    for (int e = RefreshImage::Entries; e >= 1; --e)
        if (s.image().PlayerTeam[e] < 6)
            sendToServer(server, prefix + ' ' + QByteArray::number(s.image().PlayerNum[e]));
}

} // namespace morva
