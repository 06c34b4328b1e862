/*
 * Moves players between the teams of a server by sending /setteam commands, reading the teams from
 * the server's last refresh image. Pipeline signals arm two single-shot timers that each remember
 * the last server that triggered them. The swap timer runs a team swap after SwapDelayMs and the
 * balance timer a balance after BalanceDelayMs, while skill balance and balance requests run at
 * once. Remembered server indices shift or are cleared as tabs close.
 */
#include "automation/team_balance.h"

#include "core/engine_core.h"
#include "core/line_pipeline.h"
#include "core/send_origin.h"

namespace morva {

TeamBalance::TeamBalance(EngineCore& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_balanceTimer(engine.timerFactory().createTimer())
    , m_swapTimer(engine.timerFactory().createTimer())
{
    m_balanceTimer->setSingleShot(true);
    m_balanceTimer->setInterval(BalanceDelayMs);
    m_swapTimer->setSingleShot(true);
    m_swapTimer->setInterval(SwapDelayMs);
    connect(m_balanceTimer.get(), &Timer::timeout, this, &TeamBalance::onBalanceTimeout);
    connect(m_swapTimer.get(), &Timer::timeout, this, &TeamBalance::onSwapTimeout);

    // A trigger within the delay only changes the remembered server: enabling does not restart.
    connect(&engine.pipeline(), &LinePipeline::swapTriggered, this, [this](int server) {
        m_swapServer = server;
        m_swapTimer->setEnabled(true);
    });
    connect(&engine.pipeline(), &LinePipeline::autoBalanceSeen, this, [this](int server) {
        m_balanceServer = server;
        // Setting the same interval again would restart the period on every line.
        if (m_balanceTimer->interval() != BalanceDelayMs)
            m_balanceTimer->setInterval(BalanceDelayMs);
        m_balanceTimer->setEnabled(true);
    });
    connect(&engine.pipeline(), &LinePipeline::skillBalanceRequested, this,
            [this](int server) { SwapTeams(1, server); });
    connect(&engine.pipeline(), &LinePipeline::balanceRequested, this, &TeamBalance::BalanceTeams);
    connect(&engine.servers(), &ServerTable::serverRemoved, this, &TeamBalance::onServerRemoved);
}

TeamBalance::~TeamBalance() = default;

// The remembered servers follow their servers when an earlier tab closes; a closed one is forgotten.
void TeamBalance::onServerRemoved(int k)
{
    // With a remembered server of 2, closing tab 1 makes it 1, and closing tab 2 makes it -1.
    for (int* s : {&m_balanceServer, &m_swapServer}) {
        if (*s == k)
            *s = -1;
        else if (*s > k)
            --*s;
    }
}

void TeamBalance::BalanceTeams(int server)
{
    if (!m_engine.servers().valid(server))
        return;
    const Server& s = m_engine.servers().at(server);
    int alpha = 0;
    int bravo = 0;
    // Entries are indexed from 1; team 1 is counted as alpha and team 2 as bravo.
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        alpha += s.image().PlayerTeam[e] == 1;
        bravo += s.image().PlayerTeam[e] == 2;
    }
    // With balanceDiff 2, alpha 5 and bravo 2 give 5 >= 4, so players move out of team 1.
    if (bravo >= alpha + s.balanceDiff())
        DoBalance(server, 2, alpha, bravo);
    if (alpha >= bravo + s.balanceDiff())
        DoBalance(server, 1, alpha, bravo);
}

void TeamBalance::DoBalance(int server, int from, int alpha, int bravo)
{
    const SendOrigin origin("balance");
    if (!m_engine.servers().valid(server))
        return;
    // With an odd total the receiving side is counted one higher, so the sender keeps the extra
    // player. For alpha 5, bravo 2 from team 1, bravo becomes 3, and one move gives 4 and 4, which
    // ends the loop with real teams of 4 and 3.
    const int odd = (alpha + bravo) % 2;
    const int to = from == 1 ? 2 : 1;
    if (from == 1)
        bravo += odd;
    else
        alpha += odd;
    bool moved = false;
    // Players are taken from the highest entry down, and the counts are checked after every entry.
    for (int e = RefreshImage::Entries; e >= 1; --e) {
        const Server& s = m_engine.servers().at(server);
        if (s.image().PlayerTeam[e] == from) {
            // A failed send ends the balance; the rest is not sent.
            if (!m_engine.sendToServer(server, "/setteam" + QByteArray::number(to) + ' ' +
                                                   QByteArray::number(s.image().PlayerNum[e])))
                return;
            moved = true;
            alpha += from == 1 ? -1 : 1;
            bravo += from == 1 ? 1 : -1;
        }
        if (alpha == bravo)
            break;
    }
    // REFRESHX is sent even when no one moved, but not after any failed send.
    if (moved && !m_engine.sendToServer(server, "/say Teams balanced."))
        return;
    m_engine.sendToServer(server, "REFRESHX");
}

void TeamBalance::SwapTeams(int mode, int server)
{
    const SendOrigin origin(mode == 0 ? "swap" : "balance");
    if (!m_engine.servers().valid(server))
        return;
    const Server& s = m_engine.servers().at(server);
    // Game types other than 3 and 5 send nothing, not even the closing message.
    if (s.image().GameType != 3 && s.image().GameType != 5)
        return;
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        // Entries with a team value of 6 or above get no command.
        if (s.image().PlayerTeam[e] >= 6)
            continue;
        QByteArray command;
        if (mode == 0 && s.image().PlayerTeam[e] == 1)
            command = "/setteam2 ";
        else if (mode == 0 && s.image().PlayerTeam[e] == 2)
            command = "/setteam1 ";
        else if (mode == 1)
            command = e % 2 == 1 ? "/setteam1 " : "/setteam2 ";
        if (!command.isEmpty() && !m_engine.sendToServer(server, command + QByteArray::number(s.image().PlayerNum[e])))
            return;
    }
    m_engine.sendToServer(server, mode == 0 ? "/say Teams Swapped." : "/say Teams balanced.");
}

void TeamBalance::onBalanceTimeout()
{
    // The timer is disabled before the run, so the next trigger arms it again.
    m_balanceTimer->setEnabled(false);
    BalanceTeams(m_balanceServer);
}

void TeamBalance::onSwapTimeout()
{
    m_swapTimer->setEnabled(false);
    SwapTeams(0, m_swapServer);
}

} // namespace morva
