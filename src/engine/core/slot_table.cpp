/*
 * Keeps an ordered list of owned server slots: create() appends to it, remove() erases from it,
 * and each change is signalled so views can follow it index by index. The index lookups scan
 * linearly and compare pointers, so an index they return holds only until the next remove().
 * m_current tracks the selected slot and is shifted on removal so it stays on the same slot when
 * that slot survives.
 */
#include "core/slot_table.h"

namespace morva {

SlotTable::SlotTable(TimerFactory& timers, QObject* parent)
    : QObject(parent)
    , m_timers(timers)
{
}

SlotTable::~SlotTable() = default;

int SlotTable::create()
{
    if (isFull())
        return -1;
    // The new index is the count before the push, so the default name is 1-based: with 3 slots the
    // new one is index 3, named Server4.
    const int n = count();
    auto s = std::make_unique<TServerList>();
    s->EventNames = TServerList::eventNames();
    s->EventFile = QList<QByteArray>(13);
    s->RetryTimer = m_timers.createTimer();
    s->RetryTimer->setInterval(10000);
    s->AutoMsgTimer = m_timers.createTimer();
    s->AutoMsgTimer->setInterval(60000);
    s->Client = std::make_unique<ServerConnection>();
    s->Console = std::make_unique<SlotConsole>();
    s->Name = "Server" + QByteArray::number(n + 1);
    s->Caption = s->Name;
    m_slots.push_back(std::move(s));
    Q_EMIT slotCreated(n);
    return n;
}

void SlotTable::remove(int k)
{
    if (!valid(k))
        return;
    // The slot is moved out before the erase, so its objects outlive the signal and are destroyed
    // only when gone leaves scope, after the connection's signals are blocked.
    auto gone = std::move(m_slots[size_t(k)]);
    m_slots.erase(m_slots.begin() + k);
    // Example: with 5 slots and current 3, removing 1 gives 2, the same slot; removing 4 while 4
    // is current gives 3; removing current 2 keeps 2, now the former slot 3. No currentChanged is
    // emitted here.
    if (m_current > k || m_current >= count())
        m_current = qMax(0, m_current - 1);
    gone->Client->blockSignals(true);
    Q_EMIT slotRemoved(k);
}

void SlotTable::setCurrent(int i)
{
    if (!valid(i) || i == m_current)
        return;
    m_current = i;
    Q_EMIT currentChanged(i);
}

void SlotTable::requestCurrent(int i)
{
    if (valid(i))
        Q_EMIT currentRequested(i);
}

void SlotTable::setCaption(int i, const QByteArray& caption)
{
    if (!valid(i))
        return;
    at(i).Caption = caption;
    Q_EMIT captionChanged(i, caption);
}

std::vector<int> SlotTable::slotsByEndpoint(const QByteArray& host, quint16 port) const
{
    std::vector<int> out;
    for (int i = 0; i < count(); ++i)
        if (at(i).Client->host() == host && at(i).Client->port() == port)
            out.push_back(i);
    return out;
}

int SlotTable::indexOf(const ServerConnection* client) const
{
    for (int i = 0; i < count(); ++i)
        if (at(i).Client.get() == client)
            return i;
    return -1;
}

int SlotTable::indexOfRetryTimer(const Timer* t) const
{
    for (int i = 0; i < count(); ++i)
        if (at(i).RetryTimer.get() == t)
            return i;
    return -1;
}

int SlotTable::indexOfAutoMsgTimer(const Timer* t) const
{
    for (int i = 0; i < count(); ++i)
        if (at(i).AutoMsgTimer.get() == t)
            return i;
    return -1;
}

} // namespace morva
