/*
 * Simulates a game server's remote-admin port on localhost. Each connection is tracked in m_admins
 * from accept; the first line it sends must be the password, after which it is logged in, receives
 * every broadcast console line and may send commands. Commands are handled by dialect: classic
 * answers queries to the sender and echoes and applies the rest, while OpenSoldat handles "/"
 * commands and cvars. Players and settings live in m_state, which commands and outside callers
 * such as DemoGame both change. Removing a socket from m_admins is how a connection is cut off:
 * later input from it is dropped and broadcasts skip it.
 */
#include "soldat-sim/sim_server.h"

#include "soldat-sim/refresh_encoder.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace soldatsim {

namespace {

// Every line in both directions ends with CR LF.
const QByteArray Crlf = "\r\n";

// The whole decimal number text, or nothing.
std::optional<int> number(QByteArrayView text)
{
    // Surrounding spaces are allowed: " 5 " gives 5, while "5x" and an empty text give nothing.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// OpenSoldat names a team in its join and leave lines.
QByteArray teamWord(quint8 team)
{
    static const char* words[] = {"none", "alpha", "bravo", "charlie", "delta", "spectators"};
    // Values above 5 are written as digits, e.g. 7 gives "7".
    return team <= 5 ? QByteArray(words[team]) : QByteArray::number(team);
}

// OpenSoldat's settings as the simulator keeps them: name, description, and where the value lives.
struct Cvar {
    const char* name;
    const char* description;
    // A pointer to the GameState field that holds the value.
    int GameState::*number; // null: the game password
    // Values are divided by scale when set and multiplied when shown: sv_respawntime 300 stores 5
    // and reports 300; 90 stores 1 and reports 60.
    int scale;              // ticks per stored unit
};

// handleOpenSoldatCommand looks these up by exact lowercase name once no other command matched.
const Cvar Cvars[] = {
    {"sv_bonus_frequency", "The interval of bonuses occurring ingame.", &GameState::bonusFrequency, 1},
    {"sv_votepercent", "Percentage of players in favor of a map/kick vote to let it pass", &GameState::votePercent, 1},
    {"sv_respawntime", "Respawn time in ticks (60 ticks = 1 second)", &GameState::respawnSeconds, 60},
    {"sv_respawntime_maxwave", "Max wave respawn time in ticks (60 ticks = 1 second)", &GameState::maxRespawnSeconds,
     60},
    {"sv_password", "Sets game password", nullptr, 1},
};

} // namespace

SimServer::SimServer(QByteArray password, QObject* parent)
    : QObject(parent)
    , m_password(std::move(password))
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
}

SimServer::~SimServer()
{
    // Sockets die with m_server; keep their last signals from reaching a half-destroyed object.
    for (QTcpSocket* s : m_server->findChildren<QTcpSocket*>())
        s->disconnect(this);
}

bool SimServer::listen(quint16 port)
{
    // Only the loopback address is bound; port 0 lets the system choose, and port() reads back the
    // one in use.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 SimServer::port() const
{
    return m_server->serverPort();
}

int SimServer::adminCount() const
{
    // Connections still waiting for their password are not counted.
    int n = 0;
    for (const Admin& a : m_admins)
        n += a.loggedIn ? 1 : 0;
    return n;
}

// --- players ---

int SimServer::addPlayer(const SimPlayer& p, int entry)
{
    return m_state.place(p, entry);
}

bool SimServer::movePlayer(int number, quint8 team)
{
    // An unknown number leads to entry 0, at gives null, and false is returned; the team value is
    // not checked here.
    SimPlayer* p = m_state.at(m_state.entryOfNumber(number));
    if (p)
        p->team = team;
    return p != nullptr;
}

bool SimServer::removePlayer(int number)
{
    return m_state.removeEntry(m_state.entryOfNumber(number));
}

bool SimServer::renamePlayer(int number, const QByteArray& name)
{
    SimPlayer* p = m_state.at(m_state.entryOfNumber(number));
    if (p)
        p->name = name;
    return p != nullptr;
}

// --- console lines ---

void SimServer::chat(const QByteArray& name, const QByteArray& text)
{
    sendLine("[" + name + "] " + text);
}

void SimServer::teamChat(const QByteArray& name, const QByteArray& text)
{
    // OpenSoldat puts a space after the mark for people; its bots write none.
    const SimPlayer* p = m_state.at(m_state.entryOfName(name));
    const bool person = !p || p->ip != Ipv4{};
    sendLine((m_dialect == Dialect::OpenSoldat && person ? "(TEAM) [" : "(TEAM)[") + name + "] " + text);
}

void SimServer::mutedChat(const QByteArray& name, const QByteArray& text)
{
    sendLine("(MUTED) [" + name + "] " + text);
}

void SimServer::kill(int killerTeam, const QByteArray& killer, int victimTeam, const QByteArray& victim,
                     const QByteArray& weapon)
{
    // Example: "(1) Major killed (2) Rambo^ with Ak-74".
    sendLine("(" + QByteArray::number(killerTeam) + ") " + killer + " killed (" + QByteArray::number(victimTeam) +
             ") " + victim + " with " + weapon);
}

void SimServer::join(const QByteArray& name, const QByteArray& ip, quint16 port, const QByteArray& hwid)
{
    const QByteArray line = name + " joining game (" + ip + ":" + QByteArray::number(port) + ")";
    // OpenSoldat always appends the HWID part, even when hwid is empty.
    sendLine(m_dialect == Dialect::OpenSoldat ? line + " HWID:" + hwid : line);
}

void SimServer::joinRequest(const QByteArray& ip, quint16 port, const QByteArray& hwid, const QByteArray& reason)
{
    const QByteArray address = ip + ":" + QByteArray::number(port);
    if (m_dialect == Dialect::Classic)
        sendLine(address + " requesting game...");
    else
        sendLine(address + "|" + hwid + " requesting game" + (reason.isEmpty() ? "" : " (" + reason + ")") + "...");
}

void SimServer::leave(const QByteArray& name)
{
    const QByteArray line = name + " has left the game."; // name may live in the entry removed next
    // Only the first entry with that name is removed; an unknown name removes nothing, yet the
    // line is still sent.
    m_state.removeEntry(m_state.entryOfName(name));
    sendLine(line);
}

// OpenSoldat tells no one about admins coming and going.
void SimServer::adminConnected(const QByteArray& ip)
{
    if (m_dialect == Dialect::Classic)
        sendLine("Admin connected (" + ip + ").");
}

void SimServer::adminFailedToConnect(const QByteArray& ip)
{
    if (m_dialect == Dialect::Classic)
        sendLine("Admin failed to connect (" + ip + ").");
}

void SimServer::adminDisconnected()
{
    if (m_dialect == Dialect::Classic)
        sendLine("Admin disconnected.");
}

void SimServer::timeLeft(int minutes)
{
    sendLine("Time Left: " + QByteArray::number(minutes) + " minutes");
}

void SimServer::nextMap(const QByteArray& map)
{
    sendLine("Next map: " + map);
}

void SimServer::sendLine(const QByteArray& line)
{
    sendRaw(line + Crlf);
}

void SimServer::sendRaw(const QByteArray& bytes)
{
    // Only logged-in admins get console lines; writeTo then skips silenced ones.
    for (auto it = m_admins.cbegin(); it != m_admins.cend(); ++it)
        if (it->loggedIn)
            writeTo(it.key(), bytes);
}

void SimServer::sendBurst(const QList<QByteArray>& lines)
{
    // All lines go out in one write, so a burst of "a" and "b" is sent as "a\r\nb\r\n".
    QByteArray all;
    for (const QByteArray& l : lines)
        all += l + Crlf;
    sendRaw(all);
}

void SimServer::flush()
{
    // Flushes every connection, including those not yet logged in.
    for (auto it = m_admins.cbegin(); it != m_admins.cend(); ++it)
        it.key()->flush();
}

qint64 SimServer::unsentBytes() const
{
    qint64 sum = 0;
    for (auto it = m_admins.cbegin(); it != m_admins.cend(); ++it)
        sum += it.key()->bytesToWrite();
    return sum;
}

void SimServer::dropConnections()
{
    // A copy of the keys, because a socket with nothing left to send can emit disconnected at once
    // and its handler removes it from m_admins during the loop.
    const QList<QTcpSocket*> sockets = m_admins.keys();
    for (QTcpSocket* s : sockets)
        s->disconnectFromHost();
}

// --- admin connections ---

void SimServer::onNewConnection()
{
    // Drains every pending connection, each one listed before its password arrives.
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        m_admins.insert(s, Admin{});
        // A set m_banner wins over the dialect default, and an empty one sends nothing; the banner
        // is written directly since writeTo and sendRaw serve only listed or logged-in admins.
        const QByteArray banner = m_banner.value_or(
            m_dialect == Dialect::OpenSoldat ? QByteArray("OpenSoldat Admin Connection Established.") : QByteArray());
        if (!banner.isEmpty())
            s->write(banner + Crlf);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // loggedIn is read before the entry goes, so adminLeft fires only for admins who had
            // logged in.
            const bool was = m_admins.value(s).loggedIn;
            m_admins.remove(s);
            // Deleted later because this runs inside a signal from s itself.
            s->deleteLater();
            if (was)
                Q_EMIT adminLeft();
        });
    }
}

void SimServer::onReadyRead(QTcpSocket* s)
{
    // A rejected or closing socket is no longer listed; whatever it still sends is dropped.
    while (m_admins.contains(s) && s->canReadLine()) {
        QByteArray line = s->readLine();
        // readLine keeps the line end; "a\r\n" and "a\n" both become "a".
        line.chop(line.endsWith(Crlf) ? 2 : 1);
        handleLine(s, line);
    }
}

void SimServer::handleLine(QTcpSocket* s, QByteArray line)
{
    // Every line is kept and signalled, the password attempt included, before anything else is
    // done with it.
    m_received.append(line);
    Q_EMIT lineReceived(line);
    if (!m_admins.contains(s)) // a receiver dropped the connection
        return;
    // Taken only after the check above, so operator[] cannot add a fresh entry.
    Admin& admin = m_admins[s];
    if (admin.loggedIn) {
        handleCommand(s, line);
        return;
    }
    const bool open = m_dialect == Dialect::OpenSoldat;
    // The first line must match the password exactly; one miss gets a single reply and the
    // connection is removed first, so lines still buffered are dropped by onReadyRead.
    if (line != m_password) {
        s->write((open ? "Invalid password." : "Invalid server password. Cannot login.") + Crlf);
        m_admins.remove(s);
        s->disconnectFromHost();
        return;
    }
    admin.loggedIn = true;
    if (open)
        writeTo(s, "Welcome, you are in command of the server now." + Crlf +
                       "List of commands available in the OpenSoldat game Manual." + Crlf + "Server Version: 2.9.0" +
                       Crlf);
    else
        writeTo(s, "Succesfully logged in." + Crlf);
    // DemoGame turns this into the "Admin connected" line in the classic dialect.
    Q_EMIT adminLoggedIn(s->peerAddress());
}

void SimServer::handleCommand(QTcpSocket* s, const QByteArray& line)
{
    // REFRESHX is answered the same way in both dialects, only the packet differs.
    if (line == "REFRESHX") {
        sendRefresh(s);
        return;
    }
    if (m_dialect == Dialect::OpenSoldat) {
        handleOpenSoldatCommand(s, line);
        return;
    }
    // Empty lines are ignored and queries are answered to the sender only; any other line, known
    // or not, is echoed to every admin and then applied.
    if (line.isEmpty() || answerQuery(s, line))
        return;
    sendLine(line); // the console shows every command an admin types
    applyCommand(line);
}

// Every "/" line is echoed to all admins with the address of the one who typed it; unknown
// commands get nothing else. Settings are cvars: "/sv_NAME" asks, "/sv_NAME VALUE" sets.
void SimServer::handleOpenSoldatCommand(QTcpSocket* s, const QByteArray& line)
{
    // Lines without a leading "/" get no echo and no effect.
    if (!line.startsWith('/'))
        return;
    sendLine(line + " (" + s->peerAddress().toString().toLatin1() + ")");
    const qsizetype space = line.indexOf(' ');
    // The slash is dropped and the name lowercased: "/SV_MaxPlayers 20" gives cmd "sv_maxplayers"
    // and arg "20".
    const QByteArray cmd = (space < 0 ? line : line.left(space)).mid(1).toLower();
    const QByteArray arg = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
    const std::optional<int> n = number(arg);
    GameState& st = m_state;
    // Without an argument only the asker gets the value; with one, every admin sees the "set to"
    // line, even when the value could not change.
    auto answer = [&](const QByteArray& name, const QByteArray& value, const QByteArray& description) {
        if (arg.isEmpty())
            writeTo(s, name + " is \"" + value + "\" (" + description + ")" + Crlf);
        else
            sendLine(name + " is now set to: \"" + value + "\"");
    };
    if (cmd == "sv_friendlyfire") {
        if (n)
            st.friendlyFire = *n != 0;
        // A non-numeric argument changes nothing and gets no reply.
        if (arg.isEmpty() || n)
            answer("sv_friendlyfire", st.friendlyFire ? "1" : "0", "Enables friendly fire");
    } else if (cmd == "sv_maxplayers") {
        // An out-of-range value keeps the old limit, yet the old value is still reported as set.
        if (n && *n >= 1 && *n <= 32)
            st.maxPlayers = quint8(*n);
        answer("sv_maxplayers", QByteArray::number(st.maxPlayers), "Max number of players that can play on server");
    } else if (cmd.startsWith("addbot") && !arg.isEmpty()) {
        // "addbot2" puts the bot in Bravo; "addbot", "addbot9" and longer forms fall back to
        // Alpha.
        const int team = cmd.size() == 7 && cmd[6] >= '1' && cmd[6] <= '5' ? cmd[6] - '0' : 1;
        SimPlayer bot;
        bot.name = arg;
        bot.team = quint8(team);
        bot.ip = Ipv4{};
        // The joined line is sent only when an entry was free.
        if (addPlayer(bot))
            sendLine(arg + " has joined " + teamWord(quint8(team)) + " team.");
    } else if (cmd == "kick" && n) {
        kickPlayer(*n);
    } else if ((cmd == "banip" || cmd == "banhw") && !arg.isEmpty()) {
        // The server's own bans, kept and listed as OpenSoldat does (they last 30 days there).
        QList<QByteArray>& list = cmd == "banip" ? m_bannedIps : m_bannedHwids;
        // A repeated ban adds nothing to the list but is still announced.
        if (!list.contains(arg))
            list.append(arg);
        sendLine((cmd == "banip" ? "IP number " : "HWID ") + arg + " banned");
    } else if (cmd == "unban" && !arg.isEmpty()) {
        // IP bans are searched first; an argument in neither list gets no reply.
        if (m_bannedIps.removeAll(arg) > 0)
            sendLine("IP number " + arg + " unbanned");
        else if (m_bannedHwids.removeAll(arg) > 0)
            sendLine("HWID " + arg + " unbanned");
    } else if (cmd == "banlist") {
        const auto table = [&](const QByteArray& title, const QList<QByteArray>& list) {
            // Both tables get their header line even when empty, HWIDs first, titles and entries
            // padded to 16 columns.
            sendLine(title.leftJustified(16) + "| Duration  | Reason");
            for (const QByteArray& b : list)
                sendLine(b.leftJustified(16) + "| 30d0h0m   | Banned by an admin");
        };
        table("HWID", m_bannedHwids);
        table("IP", m_bannedIps);
    } else if (cmd.startsWith("setteam") && cmd.size() == 8 && cmd[7] >= '1' && cmd[7] <= '5' && n) {
        // "/setteam3 4" moves player number 4 to Charlie; here only teams 1..5 are accepted.
        movePlayer(*n, quint8(cmd[7] - '0'));
    } else {
        for (const Cvar& c : Cvars) {
            if (cmd != c.name)
                continue;
            if (!c.number) {
                // With no argument the password is only reported.
                if (!arg.isEmpty())
                    st.gamePassword = arg;
                answer(c.name, st.gamePassword, c.description);
            } else {
                if (n)
                    st.*c.number = *n / c.scale;
                answer(c.name, QByteArray::number(st.*c.number * c.scale), c.description);
            }
        }
    }
}

void SimServer::kickPlayer(int number)
{
    const SimPlayer* p = m_state.at(m_state.entryOfNumber(number));
    if (!p)
        return;
    // Name and team are copied because removeEntry destroys the player p points to.
    const QByteArray name = p->name;
    const quint8 team = p->team;
    m_state.removeEntry(m_state.entryOfNumber(number));
    sendLine(name + " has been kicked.");
    // A spectator (team 5) gets its own wording; an unknown number sends nothing at all.
    sendLine(team == 5 ? name + " has left spectators" : name + " has left " + teamWord(team) + " team.");
}

bool SimServer::answerQuery(QTcpSocket* s, const QByteArray& line)
{
    QByteArray reply;
    // Only the exact bare forms are queries; "/bonus 3" does not match and goes on to
    // applyCommand.
    if (line == "/friendlyfire")
        reply = "Friendly Fire is " + QByteArray(m_state.friendlyFire ? "1" : "0");
    else if (line == "/bonus")
        reply = "Current bonus frequency is " + QByteArray::number(m_state.bonusFrequency);
    else if (line == "/vote%")
        reply = "Voting percent is " + QByteArray::number(m_state.votePercent);
    else if (line == "/respawntime")
        reply = "Respawn time is " + QByteArray::number(m_state.respawnSeconds) + " seconds";
    else if (line == "/maxrespawntime")
        reply = "Maximum Respawn time is " + QByteArray::number(m_state.maxRespawnSeconds) + " seconds";
    else if (line == "/maxplayers")
        reply = "Max players is " + QByteArray::number(m_state.maxPlayers);
    else
        return false;
    writeTo(s, reply + Crlf);
    return true;
}

void SimServer::applyCommand(const QByteArray& line)
{
    const qsizetype space = line.indexOf(' ');
    const QByteArray cmd = space < 0 ? line : line.left(space);
    const QByteArray arg = space < 0 ? QByteArray() : line.mid(space + 1);
    const std::optional<int> n = number(arg);
    // Every classic command needs a numeric argument; a line without one was only echoed.
    if (!n)
        return;
    if (cmd == "/kick") {
        if (const SimPlayer* p = m_state.at(m_state.entryOfNumber(*n)))
            leave(p->name);
    } else if (cmd.startsWith("/setteam") && cmd.size() == 9 && cmd[8] >= '0' && cmd[8] <= '5') {
        movePlayer(*n, quint8(cmd[8] - '0'));
    } else if (cmd == "/maxplayers" && *n >= 1 && *n <= 32) {
        m_state.maxPlayers = quint8(*n);
        sendLine("Max players changed to " + QByteArray::number(*n));
    } else if (cmd == "/friendlyfire") {
        m_state.friendlyFire = *n != 0;
    } else if (cmd == "/bonus" && *n >= 0 && *n <= 5) {
        m_state.bonusFrequency = *n;
    } else if (cmd == "/vote%") {
        // Vote percent and respawn times take any number.
        m_state.votePercent = *n;
    } else if (cmd == "/respawntime") {
        m_state.respawnSeconds = *n;
    } else if (cmd == "/maxrespawntime") {
        m_state.maxRespawnSeconds = *n;
    }
}

void SimServer::sendRefresh(QTcpSocket* s)
{
    const QByteArray packet =
        m_dialect == Dialect::OpenSoldat ? encodeOpenSoldatPacket(m_state) : encodeRefreshPacket(m_state);
    // A set fault is used up by this one refresh; later refreshes go out whole.
    const Fault fault = std::exchange(m_fault, Fault::None);
    switch (fault) {
    case Fault::None:
        writeTo(s, "REFRESHX" + Crlf + packet);
        break;
    case Fault::Stall:
        writeTo(s, "REFRESHX" + Crlf + packet.left(StalledPacketBytes));
        // Silent keeps the connection open but writeTo drops everything later sent to it.
        m_admins[s].silent = true;
        break;
    case Fault::Cut:
        writeTo(s, "REFRESHX" + Crlf + packet.left(CutPacketBytes));
        // Removed before disconnecting, so anything the socket still sends is dropped.
        m_admins.remove(s);
        s->disconnectFromHost();
        break;
    }
}

qint64 SimServer::pendingBytes() const
{
    qint64 n = 0;
    for (auto it = m_admins.cbegin(); it != m_admins.cend(); ++it)
        n += it.key()->bytesToWrite();
    return n;
}

void SimServer::writeTo(QTcpSocket* s, const QByteArray& bytes)
{
    // Sockets silenced by a stalled refresh get nothing more.
    if (!m_admins.value(s).silent)
        s->write(bytes);
}

} // namespace soldatsim
