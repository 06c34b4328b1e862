#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace morva {

class Engine;
class EngineCore;

// The servers as the web console shows them, in the window's words: names decoded from the servers'
// code page, the player list's rows, sort and colours. Tabs count from 1.

// [{tab, name, host, port, connected, players}] for every tab.
QJsonArray serversJson(EngineCore& engine);

// {tab, name, host, port, connected, players: [{num, name, score, deaths, ratio, ping, team, ip, caps,
// hwid, colour: {ping, team}, watched}], teams: [{name, score, players}], info: {...}} for one tab, the
// rows in the player list's shared sort with players on the watchlist first (as the window lists
// them); an empty object when there is no such tab. The window's own list and labels are left as they
// are.
QJsonObject serverJson(Engine& engine, int tab);

// "#rrggbb" of a 0xRRGGBB colour.
QString colourName(quint32 rgb);

} // namespace morva
