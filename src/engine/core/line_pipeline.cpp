#include "core/line_pipeline.h"

#include "config/data_dir.h"
#include "core/connection_manager.h"
#include "core/decimal_text.h"
#include "core/engine_core.h"
#include "core/line_recognizer.h"
#include "core/player_checks.h"
#include "core/refresh_view.h"
#include "core/send_origin.h"
#include "core/server_dialect.h"

#include <QMetaMethod>
#include <QTimer>

#include <algorithm>

namespace morva {

namespace {

// Lines handled for one server before the pump moves on to the next, so one flooding server
// cannot starve the others.
constexpr int LinesPerTurn = 64;

} // namespace

LinePipeline::LinePipeline(EngineCore& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    connect(&m_engine.servers(), &ServerTable::serverCreated, this, [this](int i) {
        ServerConnection* c = &m_engine.servers().at(i).connection();
        connect(c, &ServerConnection::dataArrived, this, [this, c] { markDue(c); });
        connect(c, &ServerConnection::peerClosed, this, [this, c] { markDue(c); });
        connect(c, &ServerConnection::disconnected, this, [this, c] { m_states.erase(c); });
        connect(c, &QObject::destroyed, this, [this, c] {
            m_states.erase(c);
            m_due.erase(std::remove(m_due.begin(), m_due.end(), c), m_due.end());
        });
    });
}

LinePipeline::~LinePipeline() = default;

LinePipeline::ServerState& LinePipeline::state(ServerConnection* c)
{
    return m_states[c];
}

void LinePipeline::wake()
{
    m_fullPass = true;
    schedule();
}

void LinePipeline::markDue(ServerConnection* c)
{
    if (std::find(m_due.begin(), m_due.end(), c) == m_due.end())
        m_due.push_back(c);
    schedule();
}

void LinePipeline::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        pump();
    });
}

void LinePipeline::pumpNow()
{
    m_fullPass = true;
    pump();
}

// Visits the connections that have news (or every server when a full pass was asked for), each for
// LinesPerTurn lines at a time in turn, so the cost of a line does not grow with the number of quiet
// servers and one flooding server cannot starve the others.
void LinePipeline::pump()
{
    QElapsedTimer slice;
    slice.start();
    bool handled = false;
    std::vector<ServerConnection*> turn;
    while (m_fullPass || !m_due.empty()) {
        turn.clear();
        if (m_fullPass) {
            m_fullPass = false;
            const ServerTable& servers = m_engine.servers();
            for (int i = 0; i < servers.count(); ++i)
                turn.push_back(&servers.at(i).connection());
            for (ServerConnection* c : m_due)
                if (std::find(turn.begin(), turn.end(), c) == turn.end())
                    turn.push_back(c);
            m_due.clear();
        } else {
            turn.swap(m_due);
        }
        for (size_t k = 0; k < turn.size(); ++k) {
            ServerConnection* c = turn[k];
            const int i = m_engine.servers().indexOf(c);
            if (i < 0)
                continue;
            handled = true;
            if (drainServer(i, LinesPerTurn, slice) && std::find(m_due.begin(), m_due.end(), c) == m_due.end())
                m_due.push_back(c);
            if (slice.elapsed() >= SliceMs) {
                // Those not reached keep their turn ahead of the ones that came back or came since.
                std::vector<ServerConnection*> next(turn.begin() + qsizetype(k) + 1, turn.end());
                for (ServerConnection* d : m_due)
                    if (std::find(next.begin(), next.end(), d) == next.end())
                        next.push_back(d);
                m_due.swap(next);
                if (!m_due.empty())
                    schedule();
                Q_EMIT drained();
                return;
            }
        }
    }
    if (handled)
        Q_EMIT drained();
}

// Every server line; its table is made only when the tab runs the event.
void LinePipeline::raiseOnData(int server, const ServerConnection* c, const QByteArray& line)
{
    if (!m_engine.serverEventOn(server, EvOnData))
        return;
    static const QList<QByteArray> names{QByteArrayLiteral("$DATA"), QByteArrayLiteral("$SERVER_IP"),
                                         QByteArrayLiteral("$SERVER_PORT")};
    m_engine.raiseServerEvent(server, EvOnData, names, {line, c->host(), QByteArray::number(c->port())});
}

// Handles up to budget lines of one server; true when that server still has complete lines waiting.
bool LinePipeline::drainServer(int server, int budget, const QElapsedTimer& slice)
{
    Server& s = m_engine.servers().at(server);
    ServerConnection* c = &s.connection();
    if (!c->isOpen() || s.readingPaused())
        return false;
    for (int n = 0; n < budget; ++n) {
        if (!c->isOpen())
            return false;
        auto it = m_states.find(c);
        if (it != m_states.end() && it->second.awaitingPacket) {
            QByteArray packet;
            if (!c->takeBytes(packetSize(c), packet)) {
                if (c->peerGone())
                    m_engine.connections().lostConnection(server);
                return false;
            }
            it->second.awaitingPacket = false;
            it->second.packetDeadline->setEnabled(false);
            processPacket(server, packet);
            continue;
        }
        QByteArray line;
        bool whole = true;
        if (!c->takeLine(line, &whole)) {
            if (!c->peerGone())
                return false;
            // The peer is gone: a last line without its end is still a line, then the session ends.
            if (c->buffered() > 0)
                processLine(server, c->takeRest());
            if (&m_engine.servers().at(server).connection() == c && c->isOpen())
                m_engine.connections().lostConnection(server);
            return false;
        }
        if (line.isEmpty())
            continue;
        // The server may have moved if a script closed a tab; follow the connection.
        const int now = m_engine.servers().indexOf(c);
        if (now < 0)
            return false;
        if (!processLine(now, line, whole)) {
            // A refresh line: its packet may already be buffered, so take it on the next turn.
            auto st = m_states.find(c);
            if (st == m_states.end() || !st->second.awaitingPacket)
                return false;
        }
        if (slice.elapsed() >= SliceMs)
            return c->isOpen() && c->buffered() > 0;
    }
    return c->isOpen() && c->buffered() > 0;
}

void LinePipeline::onPacketTimeout(ServerConnection* c)
{
    const int server = m_engine.servers().indexOf(c);
    if (server >= 0 && c->isOpen())
        m_engine.connections().lostConnection(server);
}

qsizetype LinePipeline::packetSize(const ServerConnection* c) const
{
    return c->dialect().packetSize();
}

bool LinePipeline::processLine(int server, const QByteArray& line, bool whole)
{
    Server& s = m_engine.servers().at(server);
    ServerConnection* c = &s.connection();
    s.stats().lineReceived();
    if (!whole) {
        // A piece of an over-long line: shown and logged, but its start is not the start of a
        // server line, so it is never read as a reply, a refresh, a command echo or a notice.
        stageCaption(server);
        raiseOnData(server, c, line);
        showAndLog(server, m_engine.timePrefix() + line, colour::Lime);
        return c->isOpen();
    }
    if (const ServerDialect* revealed = ServerDialect::revealedBy(line))
        c->setDialect(*revealed);
    if (line.startsWith('/'))
        s.stats().echoSeen(ServerDialect::withoutEchoSuffix(line));
    sendOpeningQueries(c, line);
    // Stages match the classic form of the line; the console and the log get it as received.
    const ClassicLine classic = c->dialect().toClassic(line);

    stageCaption(server);
    raiseOnData(server, c, line);
    if (!stageReplies(server, classic.text)) {
        ServerState& st = state(c);
        st.awaitingPacket = true;
        if (!st.packetDeadline) {
            st.packetDeadline = m_engine.timerFactory().createTimer();
            st.packetDeadline->setSingleShot(true);
            st.packetDeadline->setInterval(PacketTimeoutMs);
            connect(st.packetDeadline.get(), &Timer::timeout, this, [this, c] { onPacketTimeout(c); });
        }
        st.packetDeadline->setEnabled(true);
        return false;
    }

    QByteArray shown = m_engine.timePrefix() + line;
    QByteArray p = m_engine.timePrefix() + classic.text;
    stageTriggers(server, p);
    bool sayEcho = false;
    const quint32 colour = stageChat(server, p, shown, sayEcho);

    const bool hidden = (s.hideLobby() && IsLobbyLine(p)) || (s.hideKills() && IsKillLine(p));
    if (!hidden)
        showAndLog(server, shown, colour);

    if (classic.text == "Invalid server password. Cannot login.") {
        m_engine.connections().passwordRejected(server);
        return false;
    }
    stagePseudoCommands(server, p);
    // What an admin said ("/say X has left alpha team.") is not the server's notice.
    if (!sayEcho)
        stageNotices(server, p, classic);
    return c->isOpen();
}

// The server's first line tells its dialect: OpenSoldat greets with a banner before the password is
// answered, a classic server answers the password. A rejected password leaves nothing to ask.
void LinePipeline::sendOpeningQueries(ServerConnection* c, const QByteArray& line)
{
    const int owed = c->takeOwedOpeningQueries();
    if (owed == 0 || line == "Invalid password." || line == "Invalid server password. Cannot login.")
        return;
    const SendOrigin origin(SendOrigin::Login);
    for (int i = 0; i < owed; ++i)
        for (const QByteArray& query : c->dialect().openingQueries())
            if (!c->sendLine(query))
                return;
}

void LinePipeline::showAndLog(int server, const QByteArray& p, quint32 colour)
{
    if (m_engine.ShowNextLine)
        m_engine.servers().at(server).console().append(p, colour);
    else
        m_engine.ShowNextLine = true;
    if (m_engine.LogNextLine)
        m_engine.logLine(server, p);
    else
        m_engine.LogNextLine = true;
}

void LinePipeline::stageCaption(int server)
{
    Server& s = m_engine.servers().at(server);
    QByteArray caption = s.name();
    if (m_engine.config().PlayersOnTab)
        caption += " (" + QByteArray::number(s.playerCount()) + ")";
    if (caption != s.caption())
        s.setCaption(caption);
}

// False for "REFRESHX": the packet follows and nothing else of this line is handled.
bool LinePipeline::stageReplies(int server, const QByteArray& line)
{
    Server& s = m_engine.servers().at(server);
    const ServerReply r = RecognizeReply(line);
    if (r.loggedIn)
        m_engine.raiseServerEvent(server, EvOnConnect, {"$SERVER_IP", "$SERVER_PORT"},
                                  {s.connection().host(), QByteArray::number(s.connection().port())});
    s.takeReply(r);
    if (r.refreshFollows)
        return false;
    if (r.loginExact)
        m_engine.announceToChannel("Connected to " + s.connection().host() + ":" +
                                   QByteArray::number(s.connection().port()));
    return true;
}

void LinePipeline::stageTriggers(int server, const QByteArray& p)
{
    const Server& s = m_engine.servers().at(server);
    const Triggers t = RecognizeTriggers(p, s.autoSwap());
    if (t.swapTeams || t.nextMap)
        Q_EMIT swapTriggered(server);
    if (t.skillBalance)
        Q_EMIT skillBalanceRequested(server);
    if (t.balance)
        Q_EMIT balanceRequested(server);
    if (s.autoBalance())
        Q_EMIT autoBalanceSeen(server);
}

// Edits that change how a line looks (a dropped marker byte) go to the shown line as well as to the
// matched one.
quint32 LinePipeline::stageChat(int server, QByteArray& p, QByteArray& shown, bool& sayEcho)
{
    const Server& s = m_engine.servers().at(server);
    const bool speak = s.eventOn(EvOnPlayerSpeak);
    const bool listened = m_chatListeners > 0;
    const ChatLine chat = RecognizeChat(p, s.image(), speak || listened);
    for (const Speech& speech : chat.speeches) {
        const QByteArray name = s.image().PlayerName[speech.entry]; // a script may change the image
        if (speak)
            raiseSpeak(server, speech.entry, speech.message, speech.team);
        if (listened)
            Q_EMIT chatSaid(server, name, speech.message);
    }
    sayEcho = chat.sayEcho;
    p = ApplyChatEdits(std::move(p), chat);
    shown = ApplyChatEdits(std::move(shown), chat);
    if (chat.kill)
        m_engine.playerChecks().killTracker(p);
    return chat.colour;
}

void LinePipeline::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&LinePipeline::chatSaid))
        ++m_chatListeners;
}

void LinePipeline::disconnectNotify(const QMetaMethod& signal)
{
    // Connections that go with their receiver are not told: a listener disconnects itself first,
    // else chat is only worked out for nobody.
    if (signal == QMetaMethod::fromSignal(&LinePipeline::chatSaid) && m_chatListeners > 0)
        --m_chatListeners;
}

void LinePipeline::raiseSpeak(int server, int e, const QByteArray& message, bool team)
{
    const Server& s = m_engine.servers().at(server);
    const double rate =
        s.image().PlayerDeaths[e] == 0 ? 0.0 : double(s.image().PlayerScore[e]) / double(s.image().PlayerDeaths[e]);
    QByteArray msg = message;
    msg.replace('$', '&');
    QList<QByteArray> names{"$MESSAGE",       "$PLAYER_NAME", "$PLAYER_NUM",  "$PLAYER_SCORE",
                            "$PLAYER_DEATHS", "$PLAYER_RATE", "$PLAYER_PING", "$PLAYER_TEAM",
                            "$PLAYER_IP",     "$SERVER_IP",   "$SERVER_PORT", "$TEAMCHAT"};
    QList<QByteArray> values{msg,
                             s.image().PlayerName[e],
                             QByteArray::number(s.image().PlayerNum[e]),
                             QByteArray::number(s.image().PlayerScore[e]),
                             QByteArray::number(s.image().PlayerDeaths[e]),
                             team ? DecimalText::format(rate, 'g', 15) : DecimalText::format(rate, 'f', 2),
                             QByteArray::number(s.image().PlayerPing[e]),
                             QByteArray::number(s.image().PlayerTeam[e]),
                             s.image().ipText(e),
                             s.connection().host(),
                             QByteArray::number(s.connection().port()),
                             team ? QByteArray("true") : QByteArray("false")};
    if (s.image().Extended) { // the packet names the player's hardware
        names.append("$PLAYER_HWID");
        values.append(s.image().PlayerHwid[e]);
    }
    m_engine.raiseServerEvent(server, EvOnPlayerSpeak, names, values);
}

void LinePipeline::stagePseudoCommands(int server, const QByteArray& p)
{
    for (const PseudoCommand& c : RecognizePseudoCommands(p)) {
        switch (c.kind) {
        case PseudoCommand::Kind::KickAll: {
            const SendOrigin origin("group command");
            m_engine.sendToEveryPlayer("/kick", server);
            if (!c.argument.isEmpty())
                m_engine.sendToServer(server, "/password " + c.argument);
            break;
        }
        case PseudoCommand::Kind::SpectAll:
            m_engine.sendToEveryPlayer("/setteam5", server);
            break;
        case PseudoCommand::Kind::SetTeamAll:
            m_engine.sendToEveryPlayer("/setteam" + c.argument, server);
            break;
        case PseudoCommand::Kind::Load:
            // Text from a server may only name a script inside the script folder.
            if (IsLoadableScriptName(c.argument))
                m_engine.runScript("script\\" + c.argument + ".txt", server);
            break;
        }
    }
}

void LinePipeline::stageNotices(int server, const QByteArray& p, const ClassicLine& classic)
{
    const QList<Notice> notices = RecognizeNotices(p);
    if (notices.isEmpty()) // most lines: no event tables to make
        return;
    Server& s = m_engine.servers().at(server);
    const QByteArray ip = s.connection().host();
    const QByteArray port = QByteArray::number(s.connection().port());
    for (const Notice& n : notices) {
        switch (n.kind) {
        case Notice::Kind::AdminConnected:
            if (s.eventOn(EvOnAdminConnect))
                m_engine.raiseServerEvent(server, EvOnAdminConnect,
                                          {"$ADMIN_IP", "$SERVER_IP", "$SERVER_PORT", "$LOGIN_SUCCESS"},
                                          {n.first, ip, port, n.second});
            break;
        case Notice::Kind::AdminDisconnected:
            m_engine.raiseServerEvent(server, EvOnAdminDisconnect, {"$SERVER_IP", "$SERVER_PORT"}, {ip, port});
            break;
        case Notice::Kind::TimeLeft:
            m_engine.raiseServerEvent(server, EvOnTimeLeft, {"$TIME_LEFT", "$SERVER_IP", "$SERVER_PORT"},
                                      {n.first, ip, port});
            break;
        case Notice::Kind::JoinRequest: {
            QList<QByteArray> names{"$PLAYER_IP", "$PLAYER_PORT", "$SERVER_IP", "$SERVER_PORT"};
            QList<QByteArray> values{n.first, n.second, ip, port};
            if (classic.carriesHwid) {
                names.append("$PLAYER_HWID");
                values.append(classic.hwid);
            }
            if (!classic.reason.isEmpty()) {
                names.append("$REASON");
                values.append(classic.reason);
            }
            m_engine.raiseServerEvent(server, EvOnJoinRequest, names, values);
            Q_EMIT playerJoining(server, {}, n.first, classic.carriesHwid ? classic.hwid : QByteArray());
            break;
        }
        case Notice::Kind::PlayerLeft:
            m_engine.raiseServerEvent(server, EvOnPlayerLeave, {"$PLAYER_NAME", "$SERVER_IP", "$SERVER_PORT"},
                                      {n.first, ip, port});
            break;
        case Notice::Kind::PlayerJoined: {
            const QList<QByteArray> hwidName =
                classic.carriesHwid ? QList<QByteArray>{"$PLAYER_HWID"} : QList<QByteArray>{};
            const QList<QByteArray> hwid = classic.carriesHwid ? QList<QByteArray>{classic.hwid} : QList<QByteArray>{};
            m_engine.playerChecks().joinCheck(n.first, n.second, server, hwidName, hwid);
            Q_EMIT playerJoining(server, n.first, n.second, classic.carriesHwid ? classic.hwid : QByteArray());
            break;
        }
        case Notice::Kind::NameBanned:
            m_engine.playerChecks().banNameChange(n.first, true);
            break;
        case Notice::Kind::NameUnbanned:
            m_engine.playerChecks().banNameChange(n.first, false);
            break;
        }
    }
}

void LinePipeline::processPacket(int server, const QByteArray& packet)
{
    auto image = RefreshImage::decode(packet);
    if (!image)
        return;
    Server& s = m_engine.servers().at(server);
    s.takeRefresh(*image);
    s.stats().refreshed(m_engine.clock().now());
    m_engine.playerChecks().nameFix(server);
    if (server == m_engine.servers().current())
        m_engine.refreshView().showRefresh();
    m_engine.raiseServerEvent(server, EvOnRefresh, {"$SERVER_IP", "$SERVER_PORT"},
                              {s.connection().host(), QByteArray::number(s.connection().port())});
    s.countTeams();
    Q_EMIT packetApplied(server);
}

} // namespace morva
