/*
 * Turns the current server's decoded refresh packet into display rows and summary texts, and keeps
 * the rows sorted. followCurrent() runs whenever the current server changes or is created: it
 * clears the rows, then either shows the server's refresh or blanks the texts. showServer() builds
 * the rows from scratch when there are none, and otherwise updates them in place, matching players
 * by number and shown name. It then fills the summary texts. Each public change ends in changed(),
 * which a model follows.
 */
#include "core/refresh_view.h"

#include "config/config_global.h"
#include "core/decimal_text.h"
#include "core/server_table.h"

#include <QString>

#include <algorithm>

namespace morva {

namespace {

// The team value that marks spectators; their score, deaths and ratio show "none".
constexpr quint8 Spectator = 5;

bool isBot(const RefreshImage& s, int e)
{
    const auto& ip = s.PlayerIP[e];
    return ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] == 0;
}

QByteArray fixed2(double v)
{
    return DecimalText::format(v, 'f', 2);
}

QByteArray ratioText(quint16 score, quint16 deaths)
{
    // Zero deaths give 0.00 rather than a division by zero; a score of 7 with 2 deaths gives
    // "3.50".
    return fixed2(deaths == 0 ? 0.0 : double(score) / double(deaths));
}

int sign(double d)
{
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Only A..Z fold: the list's text columns ignore the letter case of plain ASCII letters.
int compareIgnoringAsciiCase(const QByteArray& a, const QByteArray& b)
{
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Bytes compare as unsigned after folding, so non-ASCII bytes sort after ASCII ones. A
        // shorter text that is a prefix of the other sorts first, so "Ab" comes before "abc".
        const auto ca = quint8(fold(a[i])), cb = quint8(fold(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool isSpectatorRow(const RefreshView::Row& r)
{
    return r.cells[RefreshView::ColTeam] == "Spectator";
}

} // namespace

RefreshView::RefreshView(ServerTable& servers, const TConfigGlobal& config, QObject* parent)
    : QObject(parent)
    , m_servers(servers)
    , m_config(config)
{
    // The view shows the current server, whoever changes it (a tab click, an alert, the runner).
    connect(&servers, &ServerTable::currentChanged, this, &RefreshView::followCurrent);
    // A server created at the current index is shown as soon as it exists.
    connect(&servers, &ServerTable::serverCreated, this, [this](int i) {
        if (i == m_servers.current())
            followCurrent();
    });
}

void RefreshView::followCurrent()
{
    // Emptying the rows first makes showServer() build them afresh instead of matching them
    // against another server's players.
    clearPlayers();
    if (m_servers.currentServer().connected())
        showRefresh();
    else
        clearForDisconnected();
}

QByteArray RefreshView::timeText(qint32 ticks)
{
    // 7260 ticks give "02:01": 2 from 7260/3600, and 1 from the remaining 60 divided by 60.
    return QString::asprintf("%.2d:%.2d", int(ticks / 3600), int((ticks % 3600) / 60)).toLatin1();
}

QByteArray RefreshView::teamName(quint8 team)
{
    static const char* const names[] = {"None", "Alpha", "Bravo", "Charlie", "Delta", "Spectator"};
    // Values past the spectator team show as their number, so 7 shows as "7".
    return team <= Spectator ? QByteArray(names[team]) : QByteArray::number(team);
}

QByteArray RefreshView::modeName(quint8 gameType)
{
    static const char* const names[] = {"Deathmatch", "Pointmatch",   "Teammatch",    "Capture the Flag",
                                        "Rambomatch", "Infiltration", "Hold the Flag"};
    return gameType <= 6 ? QByteArray(names[gameType]) : QByteArray();
}

bool RefreshView::modeHasTeams(quint8 gameType)
{
    // Teammatch, Capture the Flag, Infiltration and Hold the Flag, by the indexes of modeName().
    return gameType == 2 || gameType == 3 || gameType == 5 || gameType == 6;
}

QByteArray RefreshView::shownName(const QByteArray& name)
{
    QByteArray n = name;
    // Line feeds are dropped so the shown name, which is also used to match players between
    // packets, stays on one line.
    n.replace('\n', QByteArray());
    return n;
}

RefreshView::Row RefreshView::rowFor(const RefreshImage& s, int e)
{
    Row r;
    r.cells[ColNum] = QByteArray::number(s.PlayerNum[e]);
    r.cells[ColName] = shownName(s.PlayerName[e]);
    if (s.PlayerTeam[e] == Spectator) {
        // compare() keeps spectators last, so these "none" cells are never compared as numbers.
        r.cells[ColScore] = r.cells[ColDeaths] = r.cells[ColRatio] = "none";
    } else {
        r.cells[ColScore] = QByteArray::number(s.PlayerScore[e]);
        r.cells[ColDeaths] = QByteArray::number(s.PlayerDeaths[e]);
        r.cells[ColRatio] = ratioText(s.PlayerScore[e], s.PlayerDeaths[e]);
    }
    r.cells[ColPing] = QByteArray::number(s.PlayerPing[e]);
    r.cells[ColTeam] = teamName(s.PlayerTeam[e]);
    r.cells[ColIP] = isBot(s, e) ? QByteArray("Bot") : s.ipText(e);
    if (s.Extended) {
        r.caps = QByteArray::number(s.PlayerCaps[e]);
        // For a classic packet caps and hwid stay empty.
        r.hwid = s.PlayerHwid[e];
    }
    return r;
}

// ---- sorting ------------------------------------------------------------------------------------

int RefreshView::compare(const Row& a, const Row& b, int column, int direction)
{
    // Spectators go last for every column and direction; their cells are not numbers.
    const bool sa = isSpectatorRow(a), sb = isSpectatorRow(b);
    // Two spectators tie, so the stable sort keeps their earlier order.
    if (sa || sb)
        return sa == sb ? 0 : (sa ? 1 : -1);
    if (column < 0 || column >= ExtendedColumnCount)
        return 0;
    const auto num = [](const Row& r, int c) { return DecimalText::parse(r.cell(c)); };
    switch (column) {
    case ColNum:
    case ColCaps:
        // direction is 1 or -1 and flips the sign of the numeric difference.
        return direction * sign(num(a, column) - num(b, column));
    case ColScore:
    case ColDeaths:
    case ColRatio: {
        const int d = sign(num(a, column) - num(b, column));
        if (d != 0)
            return direction * d;
        // A tie is broken by the next column, always ascending.
        return sign(num(a, column + 1) - num(b, column + 1));
    }
    default:
        // Every other column compares as text, ignoring the case of ASCII letters.
        return direction * compareIgnoringAsciiCase(a.cell(column), b.cell(column));
    }
}

void RefreshView::setSort(int column, int direction)
{
    m_sortColumn = column;
    // Any negative direction becomes -1; zero or positive becomes 1.
    m_sortDirection = direction < 0 ? -1 : 1;
}

void RefreshView::sortQuietly()
{
    const int column = m_sortColumn, direction = m_sortDirection;
    // stable_sort keeps equal rows in their earlier order, so repeated refreshes do not shuffle
    // ties.
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [=](const Row& a, const Row& b) { return compare(a, b, column, direction) < 0; });
}

void RefreshView::sortRows()
{
    sortQuietly();
    Q_EMIT changed();
}

void RefreshView::columnClicked(int column)
{
    if (column < 0 || column >= ExtendedColumnCount)
        return;
    if (column == m_sortColumn)
        m_sortDirection = -m_sortDirection;
    m_sortColumn = column;
    sortRows();
}

// ---- showing a refresh --------------------------------------------------------------------------

void RefreshView::showRefresh()
{
    ServerTable& servers = m_servers;
    if (!servers.valid(servers.current()) || !servers.currentServer().connected())
        return;
    showServer(servers.currentServer());
}

void RefreshView::showServer(Server& s)
{
    m_bots = 0;
    m_spectators = 0;
    Sums sums;
    std::array<int, 6> teamCount{};
    // No rows means a fresh display: either followCurrent() cleared them or the list had become
    // empty.
    if (m_rows.isEmpty())
        build(s, sums, teamCount);
    else
        update(s, sums, teamCount);
    // The server receives the bot and spectator counts of this pass.
    s.setListCounts(m_bots, m_spectators);
    fillTexts(s, sums, teamCount);
    Q_EMIT changed();
}

void RefreshView::build(Server& s, Sums& sums, std::array<int, 6>& teamCount)
{
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        // listed() also requires a player number from 1 to 32, while update() checks only the
        // team.
        if (!s.image().listed(e))
            continue;
        // Team 0 is not counted; teams 1 to 5 index teamCount directly.
        if (s.image().PlayerTeam[e] >= 1)
            ++teamCount[s.image().PlayerTeam[e]];
        m_rows.append(rowFor(s.image(), e));
        // On the first display spectators are summed like everyone else.
        sums.score += s.image().PlayerScore[e];
        sums.deaths += s.image().PlayerDeaths[e];
        sums.ping += s.image().PlayerPing[e];
        ++sums.count;
        if (isBot(s.image(), e))
            ++m_bots;
        if (s.image().PlayerTeam[e] == Spectator)
            ++m_spectators;
    }
}

void RefreshView::update(Server& s, Sums& sums, std::array<int, 6>& teamCount)
{
    const bool autoSort = m_config.AutoSort;
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        // Entries with a team above 5 are skipped; the rest are matched to existing rows by number
        // and shown name.
        if (!s.image().holdsPlayer(e))
            continue;
        if (s.image().PlayerTeam[e] >= 1)
            ++teamCount[s.image().PlayerTeam[e]];
        const QByteArray num = QByteArray::number(s.image().PlayerNum[e]);
        const QByteArray name = shownName(s.image().PlayerName[e]);
        const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                     [&](const Row& r) { return r.cells[ColNum] == num && r.cells[ColName] == name; });
        if (it == m_rows.end()) {
            m_rows.append(rowFor(s.image(), e)); // a newcomer is summed from the next packet on
            continue;
        }
        Row& row = *it;
        // On updates spectators are left out of the sums, unlike on the first display.
        if (s.image().PlayerTeam[e] == Spectator) {
            row.cells[ColScore] = row.cells[ColDeaths] = row.cells[ColRatio] = "none";
            ++m_spectators;
        } else {
            row.cells[ColScore] = QByteArray::number(s.image().PlayerScore[e]);
            row.cells[ColDeaths] = QByteArray::number(s.image().PlayerDeaths[e]);
            row.cells[ColRatio] = ratioText(s.image().PlayerScore[e], s.image().PlayerDeaths[e]);
            sums.score += s.image().PlayerScore[e];
            sums.deaths += s.image().PlayerDeaths[e];
            sums.ping += s.image().PlayerPing[e];
            ++sums.count;
        }
        if (isBot(s.image(), e))
            ++m_bots;
        row.cells[ColPing] = QByteArray::number(s.image().PlayerPing[e]);
        row.cells[ColTeam] = teamName(s.image().PlayerTeam[e]);
        // hwid is not refreshed here, so the row keeps the value from its first display.
        if (s.image().Extended)
            row.caps = QByteArray::number(s.image().PlayerCaps[e]);
        // With AutoSort the sort is set to score descending and applied after each matched entry,
        // without a signal.
        if (autoSort) {
            setSort(ColScore, -1);
            sortQuietly(); // one changed() for the whole refresh
        }
    }
    // Rows whose player no longer appears in the packet are dropped once all entries are
    // processed.
    removeStaleRows(s);
}

void RefreshView::removeStaleRows(const Server& s)
{
    // A row survives only if some entry with a team of 5 or below has the same number and shown
    // name.
    m_rows.removeIf([&](const Row& r) {
        for (int e = 1; e <= RefreshImage::Entries; ++e)
            if (s.image().holdsPlayer(e) && r.cells[ColNum] == QByteArray::number(s.image().PlayerNum[e]) &&
                r.cells[ColName] == shownName(s.image().PlayerName[e]))
                return false;
        return true;
    });
}

void RefreshView::fillTexts(const Server& s, const Sums& sums, const std::array<int, 6>& teamCount)
{
    // Example: a score sum of 30 over 3 counted players gives "10.00/30".
    const double count = sums.count == 0 ? 1.0 : double(sums.count); // no players: averages are 0
    m_info.avgPing = fixed2(sums.ping / count) + " ms";
    m_info.totalScore = fixed2(sums.score / count) + '/' + QByteArray::number(qint64(sums.score));
    m_info.totalDeaths = fixed2(sums.deaths / count) + '/' + QByteArray::number(qint64(sums.deaths));

    m_info.map = s.image().CurrentMap;
    for (int t = 1; t <= 4; ++t) {
        m_teams[size_t(t)].score = QByteArray::number(s.image().TeamScore[size_t(t)]);
        m_teams[size_t(t)].players = QByteArray::number(teamCount[size_t(t)]);
    }
    m_info.timeLimit = timeText(s.image().TimeLimitTicks);
    m_info.timeLeft = timeText(s.image().TimeLeftTicks);

    // The player text counts the rows shown, including newcomers not yet summed, over the server's
    // maximum text.
    m_info.players = QByteArray::number(m_rows.size()) + '/' + s.status().MaxPlayersText;
    m_info.bots = QByteArray::number(s.status().Bots);
    m_info.spectators = QByteArray::number(s.status().Spectators);
    if (s.image().Extended)
        m_info.spectators += '/' + QByteArray::number(s.image().MaxSpectators);
    // Classic packets carry no password flag, so the password text stays empty.
    m_info.password = s.image().Extended ? QByteArray(s.image().Passworded ? "yes" : "no") : QByteArray();
    m_extended = s.image().Extended;
    m_info.scoreLimit = QByteArray::number(s.image().ScoreLimit);
    m_info.bonus = s.status().BonusText;
    m_info.friendlyFire = s.status().FriendlyFireText;
    m_info.voting = QByteArray::number(s.status().VotingPercent);
    m_info.respawn = s.status().RespawnText;

    // An unknown mode keeps the label and counts as a mode without teams.
    if (s.image().GameType <= 6)
        m_info.mode = modeName(s.image().GameType);
    m_teamMode = modeHasTeams(s.image().GameType);
}

// ---- countdown and clearing ---------------------------------------------------------------------

void RefreshView::showTimeLeft()
{
    ServerTable& servers = m_servers;
    if (!servers.valid(servers.current()))
        return;
    // Only the time left is refreshed; the rest of the display keeps its values.
    m_info.timeLeft = timeText(servers.currentServer().image().TimeLeftTicks);
    Q_EMIT changed();
}

void RefreshView::countdownTick()
{
    ServerTable& servers = m_servers;
    if (!servers.valid(servers.current()))
        return;
    Server& s = servers.currentServer();
    // The server counts its own time left down before the new value is shown.
    s.countDownTimeLeft();
    showTimeLeft();
}

void RefreshView::clearPlayers()
{
    m_rows.clear();
    Q_EMIT changed();
}

void RefreshView::clearForDisconnected()
{
    m_info.map.clear();
    m_info.mode.clear();
    m_info.scoreLimit.clear();
    m_info.timeLimit.clear();
    m_info.timeLeft.clear();
    m_info.players.clear();
    for (TeamRow& t : m_teams) {
        t.score.clear();
        t.players.clear();
    }
    // The averages show "?" rather than staying empty while the server is disconnected.
    m_info.avgPing = m_info.totalScore = m_info.totalDeaths = "?";
    Q_EMIT changed();
}

} // namespace morva
