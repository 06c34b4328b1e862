#pragma once

#include <QObject>

#include <memory>

namespace morva {

class EngineCore;
class Timer;

// Team balance, team swap and skill balance of a server, from the teams of its last refresh packet,
// with the one-shot timers that delay the automatic ones.
class TeamBalance final : public QObject {
    Q_OBJECT
public:
    static constexpr int BalanceDelayMs = 100 + 2000; // poll interval + 2000
    static constexpr int SwapDelayMs = 5500;

    explicit TeamBalance(EngineCore& engine, QObject* parent = nullptr);
    ~TeamBalance() override;

    void BalanceTeams(int server);
    void DoBalance(int server, int from, int alpha, int bravo);
    // mode 0: swap Alpha and Bravo; mode 1: skill balance.
    void SwapTeams(int mode, int server);

    Timer& balanceTimer() { return *m_balanceTimer; }
    Timer& swapTimer() { return *m_swapTimer; }
    int balanceServer() const { return m_balanceServer; }
    int swapServer() const { return m_swapServer; }

private:
    void onBalanceTimeout();
    void onSwapTimeout();
    void onServerRemoved(int k);

    EngineCore& m_engine;
    std::unique_ptr<Timer> m_balanceTimer;
    std::unique_ptr<Timer> m_swapTimer;
    int m_balanceServer = -1;
    int m_swapServer = -1;
};

} // namespace morva
