/*
 * Connects each server's automatic-message timer, including the timers of servers created later.
 * On each timeout it sends every message of that server as "/say", with the send origin set to
 * "automatic message".
 */
#include "automation/auto_messages.h"

#include "core/engine_core.h"
#include "core/send_origin.h"

namespace morva {

AutoMessages::AutoMessages(EngineCore& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    for (int i = 0; i < engine.servers().count(); ++i)
        wire(i);
    connect(&engine.servers(), &ServerTable::serverCreated, this, &AutoMessages::wire);
}

void AutoMessages::wire(int server)
{
    // Only the timer is captured, not the index. The server is found again from the timer on each
    // tick.
    Timer* t = &m_engine.servers().at(server).autoMessageTimer();
    connect(t, &Timer::timeout, this, [this, t] { sayNextAutoMessage(t); });
}

void AutoMessages::sayNextAutoMessage(const Timer* timer)
{
    const SendOrigin origin("automatic message");
    const int server = m_engine.servers().indexOfAutoMsgTimer(timer);
    if (server < 0)
        return;
    // Sent as written; after a failed send the rest of this tick is dropped.
    const QList<QByteArray> messages = m_engine.servers().at(server).autoMessages();
    for (const QByteArray& m : messages)
        if (!m_engine.sendToServer(server, "/say " + m))
            return;
}

} // namespace morva
