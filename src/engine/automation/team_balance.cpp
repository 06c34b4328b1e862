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
    connect(m_balanceTimer.get(), &Timer::timeout, this, &TeamBalance::BalanceTimerTimer);
    connect(m_swapTimer.get(), &Timer::timeout, this, &TeamBalance::SwapTimerTimer);

    // A trigger within the delay only changes the remembered slot: enabling does not restart.
    connect(&engine.pipeline(), &LinePipeline::swapTriggered, this, [this](int slot) {
        m_swapSlot = slot;
        m_swapTimer->setEnabled(true);
    });
    connect(&engine.pipeline(), &LinePipeline::autoBalanceSeen, this, [this](int slot) {
        m_balanceSlot = slot;
        // Setting the same interval again would restart the period on every line.
        if (m_balanceTimer->interval() != BalanceDelayMs)
            m_balanceTimer->setInterval(BalanceDelayMs);
        m_balanceTimer->setEnabled(true);
    });
    connect(&engine.pipeline(), &LinePipeline::skillBalanceRequested, this, [this](int slot) { SwapTeams(1, slot); });
    connect(&engine.pipeline(), &LinePipeline::balanceRequested, this, &TeamBalance::BalanceTeams);
    connect(&engine.slots(), &SlotTable::slotRemoved, this, &TeamBalance::onSlotRemoved);
}

TeamBalance::~TeamBalance() = default;

// The remembered slots follow their servers when an earlier tab closes; a closed one is forgotten.
void TeamBalance::onSlotRemoved(int k)
{
    for (int* s : {&m_balanceSlot, &m_swapSlot}) {
        if (*s == k)
            *s = -1;
        else if (*s > k)
            --*s;
    }
}

void TeamBalance::BalanceTeams(int slot)
{
    if (!m_engine.slots().valid(slot))
        return;
    const TServerList& s = m_engine.slots().at(slot);
    int alpha = 0;
    int bravo = 0;
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        alpha += s.PlayerTeam[e] == 1;
        bravo += s.PlayerTeam[e] == 2;
    }
    if (bravo >= alpha + s.BalanceDiff)
        DoBalance(slot, 2, alpha, bravo);
    if (alpha >= bravo + s.BalanceDiff)
        DoBalance(slot, 1, alpha, bravo);
}

void TeamBalance::DoBalance(int slot, int from, int alpha, int bravo)
{
    const SendOrigin origin("balance");
    if (!m_engine.slots().valid(slot))
        return;
    const int odd = (alpha + bravo) % 2;
    const int to = from == 1 ? 2 : 1;
    if (from == 1)
        bravo += odd;
    else
        alpha += odd;
    bool moved = false;
    for (int e = RefreshImage::Entries; e >= 1; --e) {
        const TServerList& s = m_engine.slots().at(slot);
        if (s.PlayerTeam[e] == from) {
            // A failed send ends the balance; the rest is not sent.
            if (!m_engine.sendToSlot(slot,
                                     "/setteam" + QByteArray::number(to) + ' ' + QByteArray::number(s.PlayerNum[e])))
                return;
            moved = true;
            alpha += from == 1 ? -1 : 1;
            bravo += from == 1 ? 1 : -1;
        }
        if (alpha == bravo)
            break;
    }
    if (moved && !m_engine.sendToSlot(slot, "/say Teams balanced."))
        return;
    m_engine.sendToSlot(slot, "REFRESHX");
}

void TeamBalance::SwapTeams(int mode, int slot)
{
    const SendOrigin origin(mode == 0 ? "swap" : "balance");
    if (!m_engine.slots().valid(slot))
        return;
    const TServerList& s = m_engine.slots().at(slot);
    if (s.GameType != 3 && s.GameType != 5)
        return;
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        if (s.PlayerTeam[e] >= 6)
            continue;
        QByteArray command;
        if (mode == 0 && s.PlayerTeam[e] == 1)
            command = "/setteam2 ";
        else if (mode == 0 && s.PlayerTeam[e] == 2)
            command = "/setteam1 ";
        else if (mode == 1)
            command = e % 2 == 1 ? "/setteam1 " : "/setteam2 ";
        if (!command.isEmpty() && !m_engine.sendToSlot(slot, command + QByteArray::number(s.PlayerNum[e])))
            return;
    }
    m_engine.sendToSlot(slot, mode == 0 ? "/say Teams Swapped." : "/say Teams balanced.");
}

void TeamBalance::BalanceTimerTimer()
{
    m_balanceTimer->setEnabled(false);
    BalanceTeams(m_balanceSlot);
}

void TeamBalance::SwapTimerTimer()
{
    m_swapTimer->setEnabled(false);
    SwapTeams(0, m_swapSlot);
}

} // namespace morva
