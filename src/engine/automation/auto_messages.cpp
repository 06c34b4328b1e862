#include "automation/auto_messages.h"

#include "core/engine_core.h"
#include "core/send_origin.h"

namespace morva {

AutoMessages::AutoMessages(EngineCore& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    for (int i = 0; i < engine.slots().count(); ++i)
        wire(i);
    connect(&engine.slots(), &SlotTable::slotCreated, this, &AutoMessages::wire);
}

void AutoMessages::wire(int slot)
{
    Timer* t = m_engine.slots().at(slot).AutoMsgTimer.get();
    connect(t, &Timer::timeout, this, [this, t] { AutoSayTimer(t); });
}

void AutoMessages::AutoSayTimer(const Timer* timer)
{
    const SendOrigin origin("automatic message");
    const int slot = m_engine.slots().indexOfAutoMsgTimer(timer);
    if (slot < 0)
        return;
    // Sent as written; after a failed send the rest of this tick is dropped.
    const QList<QByteArray> messages = m_engine.slots().at(slot).AutoMsgList;
    for (const QByteArray& m : messages)
        if (!m_engine.sendToSlot(slot, "/say " + m))
            return;
}

} // namespace morva
