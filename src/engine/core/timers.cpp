#include "core/timers.h"

#include <QTimer>

#include <limits>

#include <time.h>

namespace morva {

namespace {

qint64 nowMs()
{
#ifdef CLOCK_REALTIME_COARSE
    // Only whole seconds are read: the clock of the last tick (a few ms old) is plenty, and on a
    // virtual machine it costs a fraction of the precise one.
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) == 0)
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

QDateTime SystemClock::now() const
{
    // Per thread, so the update check's worker may read the clock too.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QDateTime local;
    const qint64 ms = nowMs();
    const qint64 s = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (s != second) {
        second = s;
        local = QDateTime::fromMSecsSinceEpoch(s * 1000);
    }
    return local;
}

void writeClockText(const QTime& t, char* out)
{
    const int parts[] = {t.hour(), t.minute(), t.second()};
    for (int i = 0; i < 3; ++i) {
        out[3 * i] = char('0' + parts[i] / 10);
        out[3 * i + 1] = char('0' + parts[i] % 10);
        if (i < 2)
            out[3 * i + 2] = ':';
    }
}

QByteArray clockText(const QTime& t)
{
    if (!t.isValid())
        return QByteArray();
    char text[8];
    writeClockText(t, text);
    return QByteArray(text, sizeof text);
}

namespace {

class QtTimer final : public Timer {
public:
    QtTimer()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_singleShot)
                m_enabled = false, m_timer.stop();
            Q_EMIT timeout();
        });
    }
    void setEnabled(bool on) override
    {
        if (on == m_enabled)
            return;
        m_enabled = on;
        apply();
    }
    bool isEnabled() const override { return m_enabled; }
    void setInterval(int ms) override
    {
        m_interval = ms;
        apply();
    }
    int interval() const override { return m_interval; }
    void setSingleShot(bool on) override { m_singleShot = on; }

private:
    void apply()
    {
        m_timer.stop();
        if (m_enabled && m_interval > 0)
            m_timer.start(m_interval);
    }
    QTimer m_timer;
    bool m_enabled = false;
    bool m_singleShot = false;
    int m_interval = 1000;
};

} // namespace

std::unique_ptr<Timer> QtTimerFactory::createTimer()
{
    return std::make_unique<QtTimer>();
}

} // namespace morva
