#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <memory>

namespace morva {

class EngineCore;
class Server;
class Timer;

// Tells once when a server has been down (disconnected, or sending no refresh) longer than
// [ADMIN] DownAlarmSeconds, and once when it is back; a flapping server does not flood.
//
// Only servers meant to be connected are watched: connected once this run, or set to connect at
// start, and not disconnected by the user. A server is seen well while it is connected and has sent
// a refresh packet on that connection; while the refreshes are asked for ([ADMIN] Refresh) it is seen
// well at its last packet, so one that stops answering goes down too. It is down once it has not
// been seen well for DownAlarmSeconds (or, while refreshes are asked for, two refresh intervals and
// a packet's time-out, when that is longer); coming back well for a moment before then starts the
// count again, so a flapping server raises nothing. After an alarm, the first time it is seen well
// again is its all-clear.
class DownAlarm final : public QObject {
    Q_OBJECT
public:
    static constexpr int CheckMs = 1000;

    explicit DownAlarm(EngineCore& engine, QObject* parent = nullptr);
    ~DownAlarm() override;

    // Whether the tab's server is in an alarm now (raised, not yet cleared).
    bool isDown(int tab) const;
    // Looks at every server now (the timer does it every CheckMs).
    void check();

Q_SIGNALS:
    // `since`: when the server was last seen well (seconds since the epoch).
    void alarm(int tab, qint64 since);
    // `downSeconds`: how long it was down.
    void allClear(int tab, qint64 downSeconds);

private:
    struct Watch {
        QDateTime lastWell;
        QDateTime alarmSince; // valid while alarmed
        bool meant = false;
    };
    // How long a connected server may go without a refresh before it counts as down.
    qint64 refreshTolerance() const;

    EngineCore& m_engine;
    std::unique_ptr<Timer> m_timer;
    QHash<const Server*, Watch> m_watches;
};

} // namespace morva
