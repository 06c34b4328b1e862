/*
 * Turns the engine's server table into the JSON the web console reads, with every text the servers
 * send decoded through fromServer. serversJson gives one summary per tab. serverJson adds that
 * tab's player rows, four teams and info, all taken from a RefreshView built just for the call, so
 * the window's own view stays as it was. Tabs count from 1 here and from 0 in the ServerTable:
 * summary adds one and serverJson subtracts it.
 */
#include "web/server_json.h"

#include "core/engine_core.h"
#include "core/player_list_model.h"
#include "core/refresh_view.h"
#include "core/server_table.h"
#include "core/text_codec.h"

namespace morva {

namespace {

QString text(const QByteArray& bytes)
{
    return fromServer(bytes);
}

// Each cell is read by its RefreshView column index. The ping and team colours come from the raw
// cell bytes, before decoding, through the player list's own colour rules.
QJsonObject rowJson(const RefreshView::Row& r)
{
    using V = RefreshView;
    return QJsonObject{
        {"num", text(r.cells[V::ColNum])},
        {"name", text(r.cells[V::ColName])},
        {"score", text(r.cells[V::ColScore])},
        {"deaths", text(r.cells[V::ColDeaths])},
        {"ratio", text(r.cells[V::ColRatio])},
        {"ping", text(r.cells[V::ColPing])},
        {"team", text(r.cells[V::ColTeam])},
        {"ip", text(r.cells[V::ColIP])},
        {"caps", text(r.caps)},
        {"hwid", text(r.hwid)},
        {"colour", QJsonObject{{"ping", colourName(quint32(PlayerListModel::pingColour(r.cells[V::ColPing])))},
                               {"team", colourName(quint32(PlayerListModel::teamColour(r.cells[V::ColTeam])))}}},
    };
}

QJsonObject infoJson(const RefreshView::Info& i)
{
    return QJsonObject{
        {"avgPing", text(i.avgPing)},
        {"totalScore", text(i.totalScore)},
        {"totalDeaths", text(i.totalDeaths)},
        {"map", text(i.map)},
        {"mode", text(i.mode)},
        {"scoreLimit", text(i.scoreLimit)},
        {"timeLimit", text(i.timeLimit)},
        {"timeLeft", text(i.timeLeft)},
        {"players", text(i.players)},
        {"bots", text(i.bots)},
        {"spectators", text(i.spectators)},
        {"respawn", text(i.respawn)},
        {"friendlyFire", text(i.friendlyFire)},
        {"bonus", text(i.bonus)},
        {"voting", text(i.voting)},
        {"password", text(i.password)},
    };
}

QJsonObject summary(const Server& s, int index)
{
    QJsonObject out{
        {"tab", index + 1},      {"name", text(s.name())},     {"host", text(s.host())},
        {"port", int(s.port())}, {"connected", s.connected()}, {"players", s.playerCount()},
    };
    out.insert(QStringLiteral("groups"), QJsonArray::fromStringList(s.groups()));
    return out;
}

} // namespace

QString colourName(quint32 rgb)
{
    // Only the low 24 bits count, and the number is padded to six hex digits: 0x0000FF gives
    // "#0000ff", and 0x12FF8000 gives "#ff8000".
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

QJsonArray serversJson(EngineCore& engine)
{
    QJsonArray out;
    const ServerTable& servers = engine.servers();
    for (int i = 0; i < servers.count(); ++i)
        out.append(summary(servers.at(i), i));
    return out;
}

QJsonObject serverJson(EngineCore& engine, int tab)
{
    ServerTable& servers = engine.servers();
    // Tab 1 is index 0. Tab 0, a negative tab or one past the count fails valid() and yields an
    // empty object.
    const int index = tab - 1;
    if (!servers.valid(index))
        return {};
    Server& s = servers.at(index);
    QJsonObject out = summary(s, index);

    // A view of this server's own, built afresh, so any server reads as the window would show it and
    // the window's view (the current server's) is not touched. Showing a server stores its list's bot
    // and spectator counts in it; they are put back, so the window's next refresh finds them unchanged.
    RefreshView view(servers, engine.config());
    // The window's sort column and direction are copied, so the rows come out in the same order
    // the window shows.
    view.setSort(engine.refreshView().sortColumn(), engine.refreshView().sortDirection());
    if (s.connected()) {
        // showServer writes the list's bot and spectator counts into the server. The status read
        // just before lets setListCounts put the old counts back.
        const ServerStatus before = s.status();
        view.showServer(s);
        s.setListCounts(before.Bots, before.Spectators);
        view.sortRows();
    } else {
        view.clearForDisconnected();
    }

    QJsonArray players;
    for (const RefreshView::Row& r : view.rows())
        players.append(rowJson(r));
    out.insert("players", players);
    QJsonArray teams;
    // Teams 1 to 4 are listed in order, each with its name and the view's score and player count.
    for (quint8 t = 1; t <= 4; ++t)
        teams.append(QJsonObject{{"name", text(RefreshView::teamName(t))},
                                 {"score", text(view.teams()[t].score)},
                                 {"players", text(view.teams()[t].players)}});
    out.insert("teams", teams);
    out.insert("info", infoJson(view.info()));
    out.insert("teamMode", view.teamMode());
    out.insert("extended", view.extendedColumns());
    return out;
}

} // namespace morva
