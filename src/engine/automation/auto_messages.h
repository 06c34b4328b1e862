#pragma once

#include <QObject>

namespace morva {

class EngineCore;
class Timer;

// Each server's automatic messages: on every tick of its AutoMsgTimer the server's server says its
// message list in order.
class AutoMessages final : public QObject {
    Q_OBJECT
public:
    explicit AutoMessages(EngineCore& engine, QObject* parent = nullptr);

    void sayNextAutoMessage(const Timer* timer);

private:
    void wire(int server);
    EngineCore& m_engine;
};

} // namespace morva
