#pragma once

#include <QDateTime>
#include <QObject>

#include <memory>

namespace morva {

// The engine reads the time and makes timers only through these, so tests can run in virtual time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// A timer with the habits the program's logic relies on: enabling a running timer does not
// restart it, an interval of 0 never ticks, and changing the interval of a running timer
// starts its period again.
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setSingleShot(bool) = 0;
    int tag = 0;

Q_SIGNALS:
    void timeout();
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> createTimer() = 0;
};

// The local time, whole seconds (all the program reads of it). Worked out once per second: local
// time makes the C library look at the time zone file on every call, which was half the cost of a
// server line. A zone or daylight-saving change shows at the next second, as before.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

// "hh:mm:ss" written into out (8 bytes), by hand: QTime::toString goes through the locale and
// calendar, which was a third of a plain line's cost. The time must be valid.
void writeClockText(const QTime& t, char* out);
// The same as a text; empty for an invalid time, as QTime::toString gives.
QByteArray clockText(const QTime& t);

class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<Timer> createTimer() override;
};

} // namespace morva
