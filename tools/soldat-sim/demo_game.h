#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

namespace soldatsim {

class SimServer;

// A lively game for watching the console: two teams of about a dozen players who chat, kill each
// other, come and go, while the clock runs down and the map rotates every few minutes.
class DemoGame final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DemoGame)
public:
    static constexpr int RoundMinutes = 4;

    DemoGame(SimServer& server, quint32 seed, QObject* parent = nullptr);
    void start();

private:
    void populate();
    void happen();    // one random happening: chat, a kill, a join or a leave
    void clockTick(); // once a second: time left, pings, the map change
    void chat();
    void kill();
    void joinSomeone();
    void leaveSomeone();
    void changeMap();
    QList<int> occupiedEntries() const;
    quint8 smallerTeam() const;
    QByteArray freeName();
    QByteArray hardwareId(); // OpenSoldat's; nothing (and no random draw) for a classic server

    SimServer& m_server;
    QRandomGenerator m_random;
    QTimer m_happenings;
    QTimer m_clock;
    int m_mapIndex = 0;
};

} // namespace soldatsim
