/*
 * Drives a SimServer with a random game seeded by the caller. populate seats the opening players,
 * then one timer picks a chat, a kill, a join or a leave every 1.5 s, and a second timer runs each
 * second to jitter pings, count the clock down and rotate maps. Every change goes through the
 * server's GameState and its console-line methods, so admins see the lines and the refresh packets
 * move together. The constructor only wires the timers and the admin announcements; nothing
 * happens until start is called.
 */
#include "soldat-sim/demo_game.h"

#include "soldat-sim/sim_server.h"

#include <QHostAddress>

namespace soldatsim {

namespace {

// populate seats the first twelve names. freeName draws joiners from the rest and from any of them
// who has left, skipping names already present and every name in Bots.
const QList<QByteArray> Names = {"Major",      "Sniper",     "Kruger",     "[PL]Zbyszek", "Dzordzo",
                                 "Rambo^",     "xXx_Shadow", "Kamikaze",   "Szczurek",    "Lolek",
                                 "ToMeK",      "Panzer",     "Hunter",     "Viper",       "NoobSlayer",
                                 "Sgt.Pepper", "Ghost",      "Vodka_Bear", "Lady Death",  "Ka-Boom!"};
const QList<QByteArray> Bots = {"Major", "Sniper", "Kruger"};
// The rotation order: m_mapIndex points into this list and wraps after the last map.
const QList<QByteArray> Maps = {"ctf_Ash", "ctf_Run", "ctf_Laos", "ctf_Voland", "ctf_Guardian", "ctf_Kampf"};
const QList<QByteArray> Weapons = {"Desert Eagles", "HK MP5",   "Ak-74",         "Steyr AUG", "Spas-12",
                                   "Ruger 77",      "M79",      "Barrett M82A1", "FN Minimi", "XM214 Minigun",
                                   "Combat Knife",  "Chainsaw", "LAW",           "Grenade"};
const QList<QByteArray> Talk = {"gg",
                                "nice shot",
                                "lol",
                                "admin please",
                                "who has our flag?",
                                "balance teams pls",
                                "brb",
                                "cap it!!",
                                "$100 says bravo wins",
                                "lag...",
                                "rofl",
                                "one more map?"};
const QList<QByteArray> TeamTalk = {"go go go", "defend base", "need help at flag", "their flag is alone",
                                    "sniper on the left"};

} // namespace

// The admin signals are forwarded as console lines, and the server prints those only in the
// classic dialect.
DemoGame::DemoGame(SimServer& server, quint32 seed, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_random(seed)
{
    m_happenings.setInterval(1500);
    m_clock.setInterval(1000);
    connect(&m_happenings, &QTimer::timeout, this, &DemoGame::happen);
    connect(&m_clock, &QTimer::timeout, this, &DemoGame::clockTick);
    connect(&m_server, &SimServer::adminLoggedIn, this,
            [this](const QHostAddress& from) { m_server.adminConnected(from.toString().toLatin1()); });
    connect(&m_server, &SimServer::adminLeft, this, [this] { m_server.adminDisconnected(); });
}

void DemoGame::start()
{
    populate();
    m_happenings.start();
    m_clock.start();
}

void DemoGame::populate()
{
    GameState& s = m_server.state();
    s.gameType = 3;
    s.maxPlayers = 16;
    s.scoreLimit = 10;
    // The clock counts sixtieths of a second: 4 minutes * 60 * 60 = 14400 ticks.
    s.timeLimitTicks = s.timeLeftTicks = RoundMinutes * 60 * 60;
    s.currentMap = Maps[0];
    s.nextMap = Maps[1];
    s.friendlyFire = true;
    s.bonusFrequency = 3;
    for (int i = 0; i < 12; ++i) {
        SimPlayer p;
        p.name = Names[i];
        // Even i goes to Alpha (1) and odd i to Bravo (2), six players each.
        p.team = quint8(1 + i % 2);
        p.score = quint16(m_random.bounded(15));
        p.deaths = quint16(m_random.bounded(15));
        const bool bot = Bots.contains(p.name);
        p.ping = bot ? 0 : 20 + m_random.bounded(180);
        // Real players get a first octet of 80..179 and a last octet of 1..254.
        p.ip = bot ? Ipv4{}
                   : Ipv4{quint8(80 + m_random.bounded(100)), quint8(m_random.bounded(256)),
                          quint8(m_random.bounded(256)), quint8(1 + m_random.bounded(254))};
        if (!bot)
            p.hwid = hardwareId();
        m_server.addPlayer(p);
    }
}

void DemoGame::happen()
{
    // roll is 0..99: 0-34 chat (35%), 35-84 kill (50%), 85-92 join (8%), 93-99 leave (7%).
    const int roll = int(m_random.bounded(100));
    if (roll < 35)
        chat();
    else if (roll < 85)
        kill();
    else if (roll < 93)
        joinSomeone();
    else
        leaveSomeone();
}

void DemoGame::chat()
{
    const QList<int> entries = occupiedEntries();
    if (entries.isEmpty())
        return;
    const SimPlayer& p = *m_server.state().at(entries[m_random.bounded(entries.size())]);
    // kind is 0..9: 0-5 public (60%), 6-8 team (30%), 9 muted (10%).
    const int kind = int(m_random.bounded(10));
    if (kind < 6)
        m_server.chat(p.name, Talk[m_random.bounded(Talk.size())]);
    else if (kind < 9)
        m_server.teamChat(p.name, TeamTalk[m_random.bounded(TeamTalk.size())]);
    else
        m_server.mutedChat(p.name, Talk[m_random.bounded(Talk.size())]);
}

void DemoGame::kill()
{
    const QList<int> entries = occupiedEntries();
    if (entries.size() < 2)
        return;
    GameState& s = m_server.state();
    SimPlayer& killer = *s.at(entries[m_random.bounded(entries.size())]);
    // Killer and victim are drawn on their own, so the same player can come up twice; that round
    // and any round involving a spectator (team 5) simply pass.
    SimPlayer& victim = *s.at(entries[m_random.bounded(entries.size())]);
    if (&killer == &victim || killer.team == 5 || victim.team == 5)
        return;
    m_server.kill(killer.team, killer.name, victim.team, victim.name, Weapons[m_random.bounded(Weapons.size())]);
    // Team kills still cost the victim a death but earn the killer nothing.
    if (killer.team != victim.team)
        ++killer.score;
    ++victim.deaths;
    // Now and then the kill opens the way to a capture.
    if (m_random.bounded(8) == 0 && killer.team >= 1 && killer.team <= 4) {
        // A capture counts for the killer's team, index team - 1, so Alpha's is teamScores[0].
        ++s.teamScores[killer.team - 1];
        ++killer.caps;
    }
}

void DemoGame::joinSomeone()
{
    GameState& s = m_server.state();
    const QByteArray name = freeName();
    // freeName has already drawn by this point, but the address, port and hardware id are drawn
    // only once the join goes ahead.
    if (name.isEmpty() || s.playerCount() >= s.maxPlayers)
        return;
    const Ipv4 ip{quint8(80 + m_random.bounded(100)), quint8(m_random.bounded(256)), quint8(m_random.bounded(256)),
                  quint8(1 + m_random.bounded(254))};
    const quint16 port = quint16(20000 + m_random.bounded(40000));
    SimPlayer p;
    p.hwid = hardwareId();
    // The request line goes out before the player is placed and the join line after, in that order
    // on the console.
    m_server.joinRequest(GameState::ipText(ip), port, p.hwid);
    p.name = name;
    p.team = smallerTeam();
    p.ping = 30 + m_random.bounded(150);
    p.ip = ip;
    m_server.addPlayer(p);
    m_server.join(name, GameState::ipText(ip), port, p.hwid);
}

void DemoGame::leaveSomeone()
{
    const QList<int> entries = occupiedEntries();
    // With eight or fewer players nobody leaves, so joins and leaves keep the server between eight
    // and maxPlayers once it has filled past eight.
    if (entries.size() <= 8)
        return;
    m_server.leave(m_server.state().at(entries[m_random.bounded(entries.size())])->name);
}

void DemoGame::clockTick()
{
    GameState& s = m_server.state();
    for (int e : occupiedEntries()) {
        SimPlayer& p = *s.at(e);
        if (p.ip != Ipv4{})
            p.ping = qBound(15, p.ping + int(m_random.bounded(21)) - 10, 400);
    }
    // Each tick takes one second, 60 ticks; a whole minute is announced, e.g. 10800 ticks gives
    // "Time Left: 3 minutes".
    s.timeLeftTicks = qMax(0, s.timeLeftTicks - 60);
    if (s.timeLeftTicks == 0)
        changeMap();
    else if (s.timeLeftTicks % 3600 == 0)
        m_server.timeLeft(s.timeLeftTicks / 3600);
}

void DemoGame::changeMap()
{
    GameState& s = m_server.state();
    // The old nextMap is announced before the rotation moves on. Example: index 0 becomes 1,
    // current ctf_Run, next ctf_Laos; index 5 wraps to 0.
    m_server.nextMap(s.nextMap);
    m_mapIndex = (m_mapIndex + 1) % Maps.size();
    s.currentMap = Maps[m_mapIndex];
    s.nextMap = Maps[(m_mapIndex + 1) % Maps.size()];
    s.teamScores = {};
    for (int e : occupiedEntries()) {
        s.at(e)->score = 0;
        s.at(e)->deaths = 0;
        s.at(e)->caps = 0;
    }
    s.timeLeftTicks = s.timeLimitTicks;
}

QByteArray DemoGame::hardwareId()
{
    QByteArray id;
    if (m_server.dialect() == SimServer::Dialect::Classic)
        return id;
    // Eleven characters, each one of sixteen hex digits taken by a separate draw.
    for (int i = 0; i < 11; ++i)
        id += "0123456789ABCDEF"[m_random.bounded(16)];
    return id;
}

QList<int> DemoGame::occupiedEntries() const
{
    QList<int> out;
    // Entries are walked in ascending order from 1 to 32, skipping empty ones, so indexes into the
    // result pick among present players only.
    for (int e = 1; e <= GameState::Entries; ++e)
        if (m_server.state().at(e))
            out.append(e);
    return out;
}

quint8 DemoGame::smallerTeam() const
{
    int alpha = 0, bravo = 0;
    for (int e : occupiedEntries()) {
        const quint8 t = m_server.state().at(e)->team;
        alpha += t == 1;
        bravo += t == 2;
    }
    // Only Alpha and Bravo are counted; a tie goes to Alpha.
    return alpha <= bravo ? 1 : 2;
}

QByteArray DemoGame::freeName()
{
    QList<QByteArray> free;
    for (const QByteArray& n : Names)
        if (m_server.state().entryOfName(n) == 0 && !Bots.contains(n))
            free.append(n);
    // Empty when every non-bot name is already on the server; joinSomeone then does nothing.
    return free.isEmpty() ? QByteArray() : free[m_random.bounded(free.size())];
}

} // namespace soldatsim
