#pragma once

#include <QObject>

namespace morva {

class Engine;
class Timer;

// Each slot's automatic messages: on every tick of its AutoMsgTimer the slot's server says its
// message list in order.
class AutoMessages final : public QObject {
    Q_OBJECT
public:
    explicit AutoMessages(Engine& engine, QObject* parent = nullptr);

    void AutoSayTimer(const Timer* timer);

private:
    void wire(int slot);
    Engine& m_engine;
};

} // namespace morva
