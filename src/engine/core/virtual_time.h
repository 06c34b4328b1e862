#pragma once

#include "core/timers.h"

#include <vector>

namespace morva {

// Clock and timer factory whose time moves only when advance() is called: a 60-second script
// timer is tested in microseconds and no test sleeps. Timers fire in due order, on the caller's stack.
class VirtualTime final : public Clock, public TimerFactory {
public:
    explicit VirtualTime(QDateTime start = QDateTime(QDate(2026, 12, 15), QTime(12, 0, 0)));
    ~VirtualTime() override;

    QDateTime now() const override;
    std::unique_ptr<Timer> createTimer() override;

    // Moves time forward by ms, firing every timer that falls due on the way.
    void advance(qint64 ms);
    qint64 elapsedMs() const { return m_elapsed; }

    class VTimer;

private:
    friend class VTimer;
    QDateTime m_start;
    qint64 m_elapsed = 0;
    std::vector<VTimer*> m_timers;
};

} // namespace morva
