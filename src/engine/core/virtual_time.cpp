/*
 * Simulated clock and timers for tests. Each timer registers itself with its VirtualTime when
 * created and unregisters when destroyed. advance() repeatedly picks the earliest armed timer due
 * within the target, moves elapsed time to its due time and fires it. A VirtualTime destroyed
 * first detaches its timers so they no longer reach it.
 */
#include "core/virtual_time.h"

#include <QPointer>
#include <algorithm>

namespace morva {

class VirtualTime::VTimer final : public Timer {
public:
    explicit VTimer(VirtualTime* owner)
        : m_owner(owner)
    {
        owner->m_timers.push_back(this);
    }
    ~VTimer() override
    {
        if (m_owner) {
            auto& v = m_owner->m_timers;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
        }
    }
    void setEnabled(bool on) override
    {
        if (on == m_enabled)
            return;
        m_enabled = on;
        // Enabling counts a full period from the current virtual time, as the Timer contract asks.
        schedule();
    }
    bool isEnabled() const override { return m_enabled; }
    void setInterval(int ms) override
    {
        m_interval = ms;
        // Changing the interval restarts the period from now, even on a running timer.
        schedule();
    }
    int interval() const override { return m_interval; }
    void setSingleShot(bool on) override { m_singleShot = on; }

    bool armed() const { return m_enabled && m_interval > 0; }
    qint64 due() const { return m_due; }
    void fire()
    {
        if (m_singleShot)
            m_enabled = false;
        else
            m_due += m_interval;
        Q_EMIT timeout();
    }
    void detach() { m_owner = nullptr; }

private:
    void schedule()
    {
        if (m_owner)
            m_due = m_owner->m_elapsed + m_interval;
    }
    VirtualTime* m_owner;
    bool m_enabled = false;
    bool m_singleShot = false;
    int m_interval = 1000;
    qint64 m_due = 0;
};

VirtualTime::VirtualTime(QDateTime start)
    : m_start(std::move(start))
{
}

VirtualTime::~VirtualTime()
{
    for (auto* t : m_timers)
        t->detach();
}

QDateTime VirtualTime::now() const
{
    return m_start.addMSecs(m_elapsed);
}

std::unique_ptr<Timer> VirtualTime::createTimer()
{
    return std::make_unique<VTimer>(this);
}

void VirtualTime::advance(qint64 ms)
{
    const qint64 target = m_elapsed + ms;
    for (;;) {
        VTimer* next = nullptr;
        for (auto* t : m_timers)
            if (t->armed() && t->due() <= target && (!next || t->due() < next->due()))
                next = t;
        if (!next)
            break;
        m_elapsed = std::max(m_elapsed, next->due());
        next->fire();
    }
    m_elapsed = target;
}

} // namespace morva
