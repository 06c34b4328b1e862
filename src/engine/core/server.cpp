/*
 * Carries out the changes to one administered server and keeps their rules. The setters that emit
 * a signal first compare with the stored value and emit only on a difference. applySettings and
 * applyTimer run their steps in a lambda that returns at the first number that does not parse,
 * keeping the earlier steps and emitting their signal either way. Per-server event numbers are
 * bounds-checked against one contiguous run of the event table, which a static_assert guarantees.
 * Refresh data enters through takeRefresh, then countTeams, while takeReply and setListCounts fill
 * the rest of the status.
 */
#include "core/server.h"

#include "core/line_recognizer.h"
#include "core/server_groups.h"

namespace morva {

namespace {

// Changing a running timer's interval starts its period again, so an unchanged value is left alone.
void setIntervalIfChanged(Timer& timer, int ms)
{
    if (timer.interval() != ms)
        timer.setInterval(ms);
}

// Counts the event table's Server entries at compile time.
constexpr int serverEventCount()
{
    int n = 0;
    for (const EventInfo& e : EventTable)
        n += e.section == EventSection::Server ? 1 : 0;
    return n;
}
// If the Server entries were not one unbroken run, the range check in isServerEvent would accept
// other events' numbers; this stops the build instead.
static_assert(serverEventCount() == LastServerEvent - FirstServerEvent + 1, "per-server events are one run");

// Asked for every line (OnData): the per-server numbers are one run in the table, so a range check.
bool isServerEvent(int event)
{
    return event >= FirstServerEvent && event <= LastServerEvent;
}

} // namespace

// The caption starts as the name; the retry timer runs every 10 s and the automatic message timer
// every 60 s until settings change them.
Server::Server(TimerFactory& timers, const QByteArray& name)
    : m_timerFactory(timers)
    , m_connection(std::make_unique<ServerConnection>())
    , m_console(std::make_unique<ServerConsole>())
    , m_retryTimer(timers.createTimer())
    , m_autoMsgTimer(timers.createTimer())
    , m_name(name)
    , m_caption(name)
{
    m_retryTimer->setInterval(10000);
    m_autoMsgTimer->setInterval(60000);
}

Server::~Server() = default;

void Server::setGroups(const QStringList& groups)
{
    // The list is joined and reparsed so it gets the same filtering as typed text; comparing the
    // result skips the signal when nothing changed.
    const QStringList kept = server_groups::parseLenient(groups.join(u','), nullptr);
    if (kept == m_groups)
        return;
    m_groups = kept;
    Q_EMIT groupsChanged();
}

bool Server::inGroup(const QString& group) const
{
    // The query is normalized so it compares in the same form as the stored names.
    return m_groups.contains(server_groups::normalized(group));
}

bool Server::rename(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    if (name != m_name) {
        m_name = name;
        m_log.close(); // the next line opens the log of the new name
        Q_EMIT renamed(m_name);
    }
    // Runs even for an unchanged name, so renaming "alpha" to "alpha" still resets a caption such
    // as "alpha (3)" to "alpha".
    setCaption(name);
    return true;
}

void Server::setCaption(const QByteArray& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    Q_EMIT captionChanged(m_caption);
}

void Server::setEndpoint(const QByteArray& host, quint16 port, const QByteArray& password)
{
    // setHost, setPort and setPassword all come here with the other two values kept, so
    // endpointChanged fires only on a real change.
    if (host == m_connection->host() && port == m_connection->port() && password == m_password)
        return;
    m_connection->setHost(host);
    m_connection->setPort(port);
    m_password = password;
    Q_EMIT endpointChanged();
}

void Server::setHost(const QByteArray& host)
{
    setEndpoint(host, port(), m_password);
}

void Server::setPort(quint16 port)
{
    setEndpoint(host(), port, m_password);
}

void Server::setPassword(const QByteArray& password)
{
    setEndpoint(host(), port(), password);
}

void Server::setStoredPassword(const QByteArray& password, const StoredSecret& stored)
{
    // Stored before setPassword so listeners of endpointChanged read the new stored form; it is
    // replaced even when the password itself is unchanged and no signal follows.
    m_storedPassword = stored;
    setPassword(password);
}

int Server::playerCount() const
{
    // A disconnected server counts no players whatever its last image holds.
    if (!connected())
        return 0;
    int n = 0;
    for (int e = 1; e <= RefreshImage::Entries; ++e)
        if (m_image.listed(e))
            ++n;
    return n;
}

// ---- settings ------------------------------------------------------------------------------------

ServerSettings Server::settings() const
{
    ServerSettings v;
    v.SavePass = m_savePass;
    v.Logging = m_logging;
    v.AutoSwap = m_autoSwap;
    v.AutoBalance = m_autoBalance;
    v.BalanceDiff = NumberText(m_balanceDiff);
    // The switch and the interval are read from the timer itself, which holds them; 90500 ms shows
    // as "90".
    v.AutoMsg = m_autoMsgTimer->isEnabled();
    v.AutoMsgSeconds = NumberText(m_autoMsgTimer->interval() / 1000);
    v.AutoMsgList = m_autoMsgList;
    v.HideLobby = m_hideLobby;
    v.HideKills = m_hideKills;
    v.History = m_history;
    v.AutoRetry = m_autoRetry;
    v.AutoConnect = m_autoConnect;
    return v;
}

std::optional<QByteArray> Server::applySettings(const ServerSettings& v)
{
    std::optional<QByteArray> refusal;
    // A refusal returns from the lambda only, skipping the remaining assignments while the signal
    // below still reports what was applied.
    [&] {
        m_savePass = v.SavePass;
        m_logging = v.Logging;
        if (!m_logging)
            m_log.close();
        m_autoSwap = v.AutoSwap;
        m_autoBalance = v.AutoBalance;
        // When this does not parse, the message list, message timer, hide flags, history, retry
        // and connect keep their old values.
        const auto diff = v.BalanceDiff.value();
        if (!diff) {
            refusal = v.BalanceDiff.refusal();
            return;
        }
        // Held in 8 bits (300 gives 44); fewer than 2 could never be balanced.
        m_balanceDiff = qMax<quint8>(2, quint8(*diff & 0xFF));
        // An empty line would end the list when the file is read back.
        m_autoMsgList.clear();
        // A line of only spaces counts as empty too, while kept lines are stored untrimmed.
        for (const QByteArray& line : v.AutoMsgList)
            if (!line.trimmed().isEmpty())
                m_autoMsgList.append(line);
        // Set before the interval is parsed, so a refused interval still leaves the new switch in
        // force.
        m_autoMsgTimer->setEnabled(v.AutoMsg);
        const auto ms = v.AutoMsgSeconds.milliseconds();
        if (!ms) {
            refusal = v.AutoMsgSeconds.refusal();
            return;
        }
        setIntervalIfChanged(*m_autoMsgTimer, *ms);
        m_hideLobby = v.HideLobby;
        m_hideKills = v.HideKills;
        m_history = v.History;
        m_autoRetry = v.AutoRetry;
        m_autoConnect = v.AutoConnect;
    }();
    // Emitted even after a refusal, since the fields before it may have changed.
    Q_EMIT settingsChanged();
    return refusal;
}

void Server::setAutoRetry(bool on)
{
    // An unchanged value emits nothing.
    if (on == m_autoRetry)
        return;
    m_autoRetry = on;
    Q_EMIT settingsChanged();
}

void Server::setAutoConnect(bool on)
{
    if (on == m_autoConnect)
        return;
    m_autoConnect = on;
    Q_EMIT settingsChanged();
}

// ---- events --------------------------------------------------------------------------------------

QByteArray Server::eventFile(int event) const
{
    // Numbers outside the per-server run read as no file and off instead of indexing the arrays.
    return isServerEvent(event) ? m_eventFile[size_t(event)] : QByteArray();
}

bool Server::eventOn(int event) const
{
    return isServerEvent(event) && m_eventOn[size_t(event)];
}

void Server::setEvent(int event, bool on, const QByteArray& file)
{
    if (!isServerEvent(event))
        return;
    // Setting the same switch and file again emits nothing.
    if (m_eventOn[size_t(event)] == on && m_eventFile[size_t(event)] == file)
        return;
    m_eventOn[size_t(event)] = on;
    m_eventFile[size_t(event)] = file;
    Q_EMIT eventsChanged();
}

// ---- script timers -------------------------------------------------------------------------------

Timer* Server::addTimer(const QByteArray& name, const QByteArray& scriptFile, int loop, int intervalMs, bool enabled)
{
    // With 101 timers already, nothing is created and the caller gets nullptr.
    if (timerCount() >= MaxTimers)
        return nullptr;
    ScriptTimer entry;
    entry.Ticker = m_timerFactory.createTimer();
    // Taken before the move: the Timer stays where it is when its unique_ptr moves into the
    // vector, so this pointer holds while the entry lives.
    Timer* ticker = entry.Ticker.get();
    entry.Name = name;
    ticker->setEnabled(enabled);
    ticker->setInterval(intervalMs);
    entry.ScriptFile = scriptFile;
    // Only the low 8 bits are kept: 256 becomes 0, a timer without end.
    entry.Loop = quint8(loop & 0xFF);
    m_timers.push_back(std::move(entry));
    Q_EMIT timersChanged();
    return ticker;
}

void Server::removeTimer(int index)
{
    if (index < 0 || index >= timerCount())
        return;
    // Destroys the entry's Timer, so a pointer addTimer returned for it no longer points to a live
    // timer; later entries move down one index.
    m_timers.erase(m_timers.begin() + index);
    Q_EMIT timersChanged();
}

ScriptTimerSettings Server::timerSettings(int index) const
{
    ScriptTimerSettings row;
    // An index out of range gives an empty default row.
    if (index < 0 || index >= timerCount())
        return row;
    const ScriptTimer& t = m_timers[size_t(index)];
    row.Name = t.Name;
    row.Enabled = t.Ticker->isEnabled();
    row.Repeat = NumberText(t.Loop);
    row.IntervalSeconds = NumberText(t.Ticker->interval() / 1000);
    row.ScriptFile = t.ScriptFile;
    return row;
}

std::optional<QByteArray> Server::applyTimer(int index, const ScriptTimerSettings& row)
{
    // A bad index changes nothing and emits nothing, and returns the same as a success.
    if (index < 0 || index >= timerCount())
        return std::nullopt;
    ScriptTimer& t = m_timers[size_t(index)];
    std::optional<QByteArray> refusal;
    [&] {
        t.Name = row.Name;
        // Applied before the interval is checked, so a refused interval keeps the new name and
        // switch.
        t.Ticker->setEnabled(row.Enabled);
        const auto ms = row.IntervalSeconds.milliseconds();
        if (!ms) {
            refusal = row.IntervalSeconds.refusal();
            return;
        }
        setIntervalIfChanged(*t.Ticker, *ms);
        t.ScriptFile = row.ScriptFile;
        const auto loop = row.Repeat.value();
        if (!loop) {
            refusal = row.Repeat.refusal();
            return;
        }
        // Masked to 8 bits as in addTimer.
        t.Loop = quint8(*loop & 0xFF);
    }();
    // Emitted even after a refusal, since earlier cells may have changed.
    Q_EMIT timersChanged();
    return refusal;
}

void Server::timerRan(int index)
{
    if (index < 0 || index >= timerCount())
        return;
    ScriptTimer& t = m_timers[size_t(index)];
    // Loop 3 gives 2, then 1, then the third call switches the timer off and leaves 1: three runs.
    // Loop 0 changes nothing and emits nothing.
    if (t.Loop == 1)
        t.Ticker->setEnabled(false);
    else if (t.Loop > 1)
        --t.Loop;
    else
        return;
    Q_EMIT timersChanged();
}

int Server::indexOfTimer(const Timer* ticker) const
{
    // Linear search by pointer identity; -1 when the ticker belongs to no timer of this server.
    for (int k = 0; k < timerCount(); ++k)
        if (m_timers[size_t(k)].Ticker.get() == ticker)
            return k;
    return -1;
}

// ---- what the server said ------------------------------------------------------------------------

void Server::takeRefresh(const RefreshImage& image)
{
    // The whole image is replaced, names and teams included.
    m_image = image;
    // OpenSoldat's packet carries the player limit the server plays with, and no query asks for it
    // at login: the view and "OnRefresh" of the first packet have it already.
    if (m_image.Extended)
        m_status.MaxPlayersText = QByteArray::number(m_image.MaxPlayers);
}

void Server::countTeams()
{
    // ExtraCount is 1 exactly when entry 1's team value is above 6.
    m_status.ExtraCount = m_image.PlayerTeam[1] > 6 ? 1 : 0;
    m_status.TeamPlayers.fill(0);
    // Entry 1 is always looked at; counting stops at the first later entry whose team is above 6.
    // Teams 2, 3, 7, 1 for entries 1 to 4 count one in slot 2 and one in slot 3, and entry 4 is
    // never reached; teams 0, 5 and 6 are skipped.
    for (int e = 1; e <= RefreshImage::Entries && (e == 1 || m_image.PlayerTeam[e] <= 6); ++e)
        if (m_image.PlayerTeam[e] >= 1 && m_image.PlayerTeam[e] <= 4)
            ++m_status.TeamPlayers[m_image.PlayerTeam[e]];
    // Overwrites any limit a login reply set, so from here the image's limit is the one kept.
    m_status.MaxPlayersText = QByteArray::number(m_image.MaxPlayers);
}

void Server::takeReply(const ServerReply& r)
{
    // Each field overwrites only when the reply carries it.
    if (r.maxPlayers)
        m_status.MaxPlayersText = *r.maxPlayers;
    if (r.friendlyFire)
        m_status.FriendlyFireText = *r.friendlyFire;
    if (r.bonus)
        m_status.BonusText = *r.bonus;
    if (r.votingPercent)
        m_status.VotingPercent = *r.votingPercent;
    if (r.respawn)
        m_status.RespawnText = *r.respawn;
    // Appended to whatever RespawnText holds: "5" and "10" give "5 - 10", and a reply with only
    // maxRespawn extends the earlier text.
    if (r.maxRespawn)
        m_status.RespawnText += " - " + *r.maxRespawn;
}

void Server::setListCounts(quint8 bots, quint8 spectators)
{
    m_status.Bots = bots;
    m_status.Spectators = spectators;
}

void Server::countDownTimeLeft()
{
    // Below 60 the value is left as it is: 150 gives 90, then 30, and 30 stays.
    if (m_image.TimeLeftTicks >= 60)
        m_image.TimeLeftTicks -= 60;
}

void Server::setPlayerName(int e, const QByteArray& name)
{
    // Entries outside 1..Entries are ignored.
    if (e >= 1 && e <= RefreshImage::Entries)
        m_image.PlayerName[size_t(e)] = name;
}

} // namespace morva
