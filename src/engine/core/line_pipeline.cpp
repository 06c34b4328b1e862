#include "core/line_pipeline.h"

#include "config/data_dir.h"
#include "core/connection_manager.h"
#include "core/decimal_text.h"
#include "core/engine.h"
#include "core/player_checks.h"
#include "core/refresh_view.h"
#include "core/send_origin.h"
#include "core/server_dialect.h"
#include "core/wildcard.h"

#include <QTimer>

namespace morva {

namespace {

// Lines handled for one slot before the pump moves on to the next, so one flooding server
// cannot starve the others.
constexpr int LinesPerTurn = 64;

QByteArray bonusWord(int n)
{
    static const char* words[] = {"off", "very few", "few", "normal", "much", "lots"};
    return n >= 0 && n <= 5 ? QByteArray(words[n]) : QByteArray();
}

QByteArray removeFirst(QByteArray text, const QByteArray& what)
{
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.remove(at, what.size());
    return text;
}

} // namespace

LinePipeline::LinePipeline(Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    connect(&m_engine.slots(), &SlotTable::slotCreated, this, [this](int i) {
        ServerConnection* c = m_engine.slots().at(i).Client.get();
        connect(c, &ServerConnection::dataArrived, this, &LinePipeline::wake);
        connect(c, &ServerConnection::peerClosed, this, &LinePipeline::wake);
        connect(c, &ServerConnection::disconnected, this, [this, c] { m_states.erase(c); });
        connect(c, &QObject::destroyed, this, [this, c] { m_states.erase(c); });
    });
}

LinePipeline::~LinePipeline() = default;

LinePipeline::SlotState& LinePipeline::state(ServerConnection* c)
{
    return m_states[c];
}

void LinePipeline::wake()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        pumpNow();
    });
}

void LinePipeline::pumpNow()
{
    QElapsedTimer slice;
    slice.start();
    bool handled = false;
    bool more = true;
    while (more) {
        more = false;
        SlotTable& slots = m_engine.slots();
        // A pass starts where the last slice stopped: when a slice cannot reach every slot (a flood,
        // a busy machine), the slots after it would otherwise never be read.
        const int start = m_nextSlot;
        for (int k = 0; k < slots.count(); ++k) {
            const int i = (start + k) % slots.count();
            const bool again = drainSlot(i, LinesPerTurn, slice);
            handled = true;
            more = more || again;
            if (slice.elapsed() >= SliceMs) {
                m_nextSlot = slots.count() > 0 ? (i + 1) % slots.count() : 0;
                if (more || k + 1 < slots.count())
                    wake();
                Q_EMIT drained();
                return;
            }
        }
    }
    if (handled)
        Q_EMIT drained();
}

// Handles up to budget lines of one slot; true when that slot still has complete lines waiting.
bool LinePipeline::drainSlot(int slot, int budget, const QElapsedTimer& slice)
{
    TServerList& s = m_engine.slots().at(slot);
    ServerConnection* c = s.Client.get();
    if (!c->isOpen() || s.ConsoleMouseDown)
        return false;
    for (int n = 0; n < budget; ++n) {
        if (!c->isOpen())
            return false;
        auto it = m_states.find(c);
        if (it != m_states.end() && it->second.awaitingPacket) {
            QByteArray packet;
            if (!c->takeBytes(packetSize(c), packet)) {
                if (c->peerGone())
                    m_engine.connections().lostConnection(slot);
                return false;
            }
            it->second.awaitingPacket = false;
            it->second.packetDeadline->setEnabled(false);
            processPacket(slot, packet);
            continue;
        }
        QByteArray line;
        bool whole = true;
        if (!c->takeLine(line, &whole)) {
            if (!c->peerGone())
                return false;
            // The peer is gone: a last line without its end is still a line, then the session ends.
            if (c->buffered() > 0)
                processLine(slot, c->takeRest());
            if (m_engine.slots().at(slot).Client.get() == c && c->isOpen())
                m_engine.connections().lostConnection(slot);
            return false;
        }
        if (line.isEmpty())
            continue;
        // The slot may have moved if a script closed a tab; follow the connection.
        const int now = m_engine.slots().indexOf(c);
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
    const int slot = m_engine.slots().indexOf(c);
    if (slot >= 0 && c->isOpen())
        m_engine.connections().lostConnection(slot);
}

qsizetype LinePipeline::packetSize(const ServerConnection* c) const
{
    return c->dialect().packetSize();
}

bool LinePipeline::processLine(int slot, const QByteArray& line, bool whole)
{
    TServerList& s = m_engine.slots().at(slot);
    ServerConnection* c = s.Client.get();
    if (!whole) {
        // A piece of an over-long line: shown and logged, but its start is not the start of a
        // server line, so it is never read as a reply, a refresh, a command echo or a notice.
        stageCaption(slot);
        m_engine.raiseSlotEvent(slot, EvOnData, {"$DATA", "$SERVER_IP", "$SERVER_PORT"},
                                {line, c->host(), QByteArray::number(c->port())});
        showAndLog(slot, m_engine.timePrefix() + line, colour::Lime);
        return c->isOpen();
    }
    if (const ServerDialect* revealed = ServerDialect::revealedBy(line))
        c->setDialect(*revealed);
    // Stages match the classic form of the line; the console and the log get it as received.
    const ClassicLine classic = c->dialect().toClassic(line);
    if (classic.quiet)
        return true;

    stageCaption(slot);
    m_engine.raiseSlotEvent(slot, EvOnData, {"$DATA", "$SERVER_IP", "$SERVER_PORT"},
                            {line, c->host(), QByteArray::number(c->port())});
    if (!stageReplies(slot, classic.text)) {
        SlotState& st = state(c);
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
    stageTriggers(slot, p);
    const quint32 colour = stageChat(slot, p, shown);

    const bool hidden = (s.HideLobby && (BenneVan("(??:??:??) Registering server @ *", p) ||
                                         BenneVan("(??:??:??) Game server added to lobby server @ *", p))) ||
                        (s.HideKills && BenneVan("(??:??:??) (?) * killed (?) * with *", p));
    if (!hidden)
        showAndLog(slot, shown, colour);

    if (classic.text == "Invalid server password. Cannot login.") {
        m_engine.connections().passwordRejected(slot);
        return false;
    }
    stagePseudoCommands(slot, p);
    stageNotices(slot, p, classic);
    return c->isOpen();
}

void LinePipeline::showAndLog(int slot, const QByteArray& p, quint32 colour)
{
    if (m_engine.ShowNextLine)
        m_engine.slots().at(slot).Console->append(p, colour);
    else
        m_engine.ShowNextLine = true;
    if (m_engine.LogNextLine)
        m_engine.logLine(slot, p);
    else
        m_engine.LogNextLine = true;
}

void LinePipeline::stageCaption(int slot)
{
    TServerList& s = m_engine.slots().at(slot);
    QByteArray caption = s.Name;
    if (m_engine.config().PlayersOnTab)
        caption += " (" + QByteArray::number(s.playerCount()) + ")";
    if (caption != s.Caption) {
        s.Caption = caption;
        Q_EMIT m_engine.tabCaptionChanged(slot, caption);
    }
}

// False for "REFRESHX": the packet follows and nothing else of this line is handled.
bool LinePipeline::stageReplies(int slot, const QByteArray& line)
{
    TServerList& s = m_engine.slots().at(slot);
    if (BenneVan("*Succesfully logged in*", line))
        m_engine.raiseSlotEvent(slot, EvOnConnect, {"$SERVER_IP", "$SERVER_PORT"},
                                {s.Client->host(), QByteArray::number(s.Client->port())});
    if (BenneVan("Max players is *", line))
        s.MaxPlayersText = line.mid(15);
    if (BenneVan("Friendly Fire is *", line))
        s.FriendlyFireText = line.mid(17) == "0" ? "off" : "on";
    if (BenneVan("Current bonus frequency is *", line)) {
        bool ok = false;
        const QByteArray word = bonusWord(line.mid(27).toInt(&ok));
        if (ok && !word.isEmpty())
            s.BonusText = word;
    }
    if (BenneVan("Voting percent is *", line)) {
        bool ok = false;
        const int v = line.mid(18).toInt(&ok);
        if (ok)
            s.VotingPercent = quint8(v & 0xFF);
    }
    if (BenneVan("Respawn time is *", line))
        s.RespawnText = removeFirst(line.mid(16), "seconds");
    if (BenneVan("Maximum Respawn time is * seconds", line))
        s.RespawnText += " - " + removeFirst(line.mid(24), "seconds");
    if (BenneVan("Max players changed to *", line))
        s.MaxPlayersText = line.mid(23);
    if (line == "REFRESHX")
        return false;
    if (line == "Succesfully logged in." && m_engine.ircConnected && m_engine.ircConnected() && m_engine.ircAnnounce)
        m_engine.ircAnnounce("Connected to " + s.Client->host() + ":" + QByteArray::number(s.Client->port()));
    if (line == "Succesfully logged in.")
        for (const QByteArray& query : s.Client->dialect().queriesAfterLogin())
            if (!s.Client->sendLine(query))
                break;
    return true;
}

void LinePipeline::stageTriggers(int slot, const QByteArray& p)
{
    const TServerList& s = m_engine.slots().at(slot);
    if (BenneVan("(??:??:??) /swapteams", p) || (s.AutoSwap && BenneVan("(??:??:??) Next map:*", p)))
        Q_EMIT m_engine.swapTriggered(slot);
    if (BenneVan("(??:??:??) /skillbalance", p))
        Q_EMIT m_engine.skillBalanceRequested(slot);
    if (BenneVan("(??:??:??) /balance", p))
        Q_EMIT m_engine.balanceRequested(slot);
    if (s.AutoBalance)
        Q_EMIT m_engine.autoBalanceSeen(slot);
}

// Edits that change how a line looks (an IRC colour code, a dropped marker byte) go to the shown
// line as well as to the matched one.
quint32 LinePipeline::stageChat(int slot, QByteArray& p, QByteArray& shown)
{
    TServerList& s = m_engine.slots().at(slot);
    quint32 colour = colour::Lime;
    if (BenneVan("(??:??:??) [*]*", p)) {
        for (int e = 1; e <= RefreshImage::Entries && (e == 1 || s.PlayerTeam[e] <= 6); ++e) {
            if (!BenneVan("(??:??:??) [" + s.PlayerName[e] + "]*", p))
                continue;
            if (s.EventOn[EvOnPlayerSpeak])
                raiseSpeak(slot, e, p.mid(11 + 1 + s.PlayerName[e].size() + 2), false);
            colour = colour::Aqua;
        }
    } else if (BenneVan("(??:??:??) /say *", p) || BenneVan("(??:??:??) /pm *", p)) {
        colour = colour::Yellow;
        p.prepend("\x03"
                  "2");
        shown.prepend("\x03"
                      "2");
    }
    if (BenneVan("(??:??:??) (TEAM)[*] *", p)) {
        for (int e = 1; e <= RefreshImage::Entries; ++e)
            if (BenneVan("(??:??:??) (TEAM)[" + s.PlayerName[e] + "] *", p) && s.EventOn[EvOnPlayerSpeak])
                raiseSpeak(slot, e, p.mid(11 + 7 + s.PlayerName[e].size() + 2), true);
        colour = colour::SkyBlue;
    }
    if (BenneVan("(??:??:??) (MUTED) [*] *", p))
        colour = colour::Silver;
    if (BenneVan("(??:??:??) (?) * killed (?) * with *", p))
        m_engine.playerChecks().killTracker(p);
    if (BenneVan("(??:??:??) \x81<*", p)) {
        p.remove(11, 1);
        shown.remove(11, 1);
        colour = colour::Yellow;
    }
    return colour;
}

void LinePipeline::raiseSpeak(int slot, int e, const QByteArray& message, bool team)
{
    const TServerList& s = m_engine.slots().at(slot);
    const double rate = s.PlayerDeaths[e] == 0 ? 0.0 : double(s.PlayerScore[e]) / double(s.PlayerDeaths[e]);
    QByteArray msg = message;
    msg.replace('$', '&');
    QList<QByteArray> names{"$MESSAGE",       "$PLAYER_NAME", "$PLAYER_NUM",  "$PLAYER_SCORE",
                            "$PLAYER_DEATHS", "$PLAYER_RATE", "$PLAYER_PING", "$PLAYER_TEAM",
                            "$PLAYER_IP",     "$SERVER_IP",   "$SERVER_PORT", "$TEAMCHAT"};
    QList<QByteArray> values{msg,
                             s.PlayerName[e],
                             QByteArray::number(s.PlayerNum[e]),
                             QByteArray::number(s.PlayerScore[e]),
                             QByteArray::number(s.PlayerDeaths[e]),
                             team ? DecimalText::format(rate, 'g', 15) : DecimalText::format(rate, 'f', 2),
                             QByteArray::number(s.PlayerPing[e]),
                             QByteArray::number(s.PlayerTeam[e]),
                             s.ipText(e),
                             s.Client->host(),
                             QByteArray::number(s.Client->port()),
                             team ? QByteArray("true") : QByteArray("false")};
    if (s.Extended) { // the packet names the player's hardware
        names.append("$PLAYER_HWID");
        values.append(s.PlayerHwid[e]);
    }
    m_engine.raiseSlotEvent(slot, EvOnPlayerSpeak, names, values);
}

void LinePipeline::stagePseudoCommands(int slot, const QByteArray& p)
{
    if (BenneVan("(??:??:??) /kickall*", p)) {
        const SendOrigin origin("group command");
        m_engine.Kickall("/kick", slot);
        if (p.size() > 20)
            m_engine.sendToSlot(slot, "/password " + p.mid(19));
    }
    if (BenneVan("(??:??:??) /spectall", p))
        m_engine.Kickall("/setteam5", slot);
    if (BenneVan("(??:??:??) /setteamall *", p))
        m_engine.Kickall("/setteam" + p.mid(23), slot);
    if (BenneVan("(??:??:??) /load *", p)) {
        const QByteArray name = p.mid(17);
        // Text from a server may only name a script inside the script folder.
        if (!name.contains('\\') && !name.contains('/') && !name.contains(':') && !name.contains("..") &&
            !name.isEmpty())
            m_engine.runScript("script\\" + name + ".txt", slot);
    }
}

void LinePipeline::stageNotices(int slot, const QByteArray& p, const ClassicLine& classic)
{
    TServerList& s = m_engine.slots().at(slot);
    const QByteArray ip = s.Client->host();
    const QByteArray port = QByteArray::number(s.Client->port());
    auto adminAddress = [](const QByteArray& rest) {
        return BenneVan("(*).", rest) ? rest.mid(1, rest.size() - 3) : QByteArray("Old Server :(");
    };
    if (BenneVan("(??:??:??) Admin connected*", p) && s.EventOn[EvOnAdminConnect])
        m_engine.raiseSlotEvent(slot, EvOnAdminConnect, {"$ADMIN_IP", "$SERVER_IP", "$SERVER_PORT", "$LOGIN_SUCCESS"},
                                {adminAddress(p.mid(27)), ip, port, "true"});
    if (BenneVan("(??:??:??) Admin failed to connect *", p) && s.EventOn[EvOnAdminConnect])
        m_engine.raiseSlotEvent(slot, EvOnAdminConnect, {"$ADMIN_IP", "$SERVER_IP", "$SERVER_PORT", "$LOGIN_SUCCESS"},
                                {adminAddress(p.mid(35)), ip, port, "false"});
    if (BenneVan("(??:??:??) Admin disconnected.", p))
        m_engine.raiseSlotEvent(slot, EvOnAdminDisconnect, {"$SERVER_IP", "$SERVER_PORT"}, {ip, port});
    if (BenneVan("(??:??:??) Time Left: * minutes", p))
        m_engine.raiseSlotEvent(slot, EvOnTimeLeft, {"$TIME_LEFT", "$SERVER_IP", "$SERVER_PORT"},
                                {removeFirst(p.mid(22), " minutes"), ip, port});
    if (BenneVan("(??:??:??) *:* requesting game...", p)) {
        const QByteArray r = p.mid(11).chopped(19);
        const qsizetype colon = r.indexOf(':');
        QList<QByteArray> names{"$PLAYER_IP", "$PLAYER_PORT", "$SERVER_IP", "$SERVER_PORT"};
        QList<QByteArray> values{r.left(colon), r.mid(colon + 1), ip, port};
        if (classic.carriesHwid) {
            names.append("$PLAYER_HWID");
            values.append(classic.hwid);
        }
        if (!classic.reason.isEmpty()) {
            names.append("$REASON");
            values.append(classic.reason);
        }
        m_engine.raiseSlotEvent(slot, EvOnJoinRequest, names, values);
    }
    if (BenneVan("(??:??:??) * has left * team.", p)) {
        const QByteArray r = p.mid(11);
        m_engine.raiseSlotEvent(slot, EvOnPlayerLeave, {"$PLAYER_NAME", "$SERVER_IP", "$SERVER_PORT"},
                                {r.left(r.indexOf(" has left")), ip, port});
    }
    if (BenneVan("(??:??:??) * has left the game.", p))
        m_engine.raiseSlotEvent(slot, EvOnPlayerLeave, {"$PLAYER_NAME", "$SERVER_IP", "$SERVER_PORT"},
                                {p.mid(11).chopped(19), ip, port});
    if (BenneVan("(??:??:??) * joining game (*:*)", p)) {
        const QByteArray r = p.mid(11);
        QByteArray name = r.left(r.indexOf("joining game"));
        while (name.endsWith(' '))
            name.chop(1);
        const qsizetype open = r.indexOf("joining game (") + 14;
        const qsizetype colon = r.lastIndexOf(':');
        const QList<QByteArray> hwidName =
            classic.carriesHwid ? QList<QByteArray>{"$PLAYER_HWID"} : QList<QByteArray>{};
        const QList<QByteArray> hwid = classic.carriesHwid ? QList<QByteArray>{classic.hwid} : QList<QByteArray>{};
        m_engine.playerChecks().joinCheck(name, r.mid(open, colon - open), slot, hwidName, hwid);
    }
    if (BenneVan("(??:??:??) /banname *", p))
        m_engine.playerChecks().banNameChange(p.mid(20), true);
    if (BenneVan("(??:??:??) /unbanname *", p))
        m_engine.playerChecks().banNameChange(p.mid(22), false);
}

void LinePipeline::processPacket(int slot, const QByteArray& packet)
{
    auto image = RefreshImage::decode(packet);
    if (!image)
        return;
    TServerList& s = m_engine.slots().at(slot);
    static_cast<RefreshImage&>(s) = *image;
    m_engine.playerChecks().nameFix(slot);
    if (slot == m_engine.slots().current())
        m_engine.refreshView().showRefresh();
    m_engine.raiseSlotEvent(slot, EvOnRefresh, {"$SERVER_IP", "$SERVER_PORT"},
                            {s.Client->host(), QByteArray::number(s.Client->port())});
    s.ExtraCount = s.PlayerTeam[1] > 6 ? 1 : 0;
    s.TeamPlayers.fill(0);
    for (int e = 1; e <= RefreshImage::Entries && (e == 1 || s.PlayerTeam[e] <= 6); ++e)
        if (s.PlayerTeam[e] >= 1 && s.PlayerTeam[e] <= 4)
            ++s.TeamPlayers[s.PlayerTeam[e]];
    s.MaxPlayersText = QByteArray::number(s.MaxPlayers);
    Q_EMIT packetApplied(slot);
}

} // namespace morva
