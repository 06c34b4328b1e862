#pragma once

#include <QObject>

namespace morva {

class EngineCore;

// Tells once when a server has been down (disconnected, or sending no refresh) longer than
// [ADMIN] DownAlarmSeconds, and once when it is back; a flapping server does not flood.
class DownAlarm final : public QObject {
    Q_OBJECT
public:
    explicit DownAlarm(EngineCore& engine, QObject* parent = nullptr);

Q_SIGNALS:
    // `since`: when the server was last seen well (seconds since the epoch).
    void alarm(int tab, qint64 since);
    // `downSeconds`: how long it was down.
    void allClear(int tab, qint64 downSeconds);

private:
    EngineCore& m_engine;
};

} // namespace morva
