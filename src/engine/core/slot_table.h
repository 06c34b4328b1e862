#pragma once

#include "core/server_slot.h"

#include <QObject>

#include <memory>
#include <vector>

namespace morva {

class TimerFactory;

// The fixed table of up to 101 server slots; slot i belongs to tab i. Slots are held by pointer so
// that removing one moves the later slots down with their objects (and open connections) intact.
class SlotTable final : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxSlots = 101;

    explicit SlotTable(TimerFactory& timers, QObject* parent = nullptr);
    ~SlotTable() override;

    int count() const { return int(m_slots.size()); }
    bool isFull() const { return count() >= MaxSlots; }
    TServerList& at(int i) { return *m_slots.at(size_t(i)); }
    const TServerList& at(int i) const { return *m_slots.at(size_t(i)); }
    bool valid(int i) const { return i >= 0 && i < count(); }

    // Appends slot n = count() with fresh objects and the defaults; -1 when the table is full.
    int create();
    // Removes slot k; later slots move down by one. Its connection is closed without notifications.
    void remove(int k);

    int current() const { return m_current; }
    void setCurrent(int i);
    TServerList& currentSlot() { return at(m_current); }
    // Something other than the user wants slot i shown (an admin alert): the window selects it when
    // no dialog is open, the headless runner at once.
    void requestCurrent(int i);

    // The tab's caption (name, and the player count while connected).
    void setCaption(int i, const QByteArray& caption);

    int playerCount(int i) const { return valid(i) ? at(i).playerCount() : 0; }
    // Slots whose connection has exactly this host text and port, in index order.
    std::vector<int> slotsByEndpoint(const QByteArray& host, quint16 port) const;
    int indexOf(const ServerConnection* client) const;
    int indexOfRetryTimer(const Timer* t) const;
    int indexOfAutoMsgTimer(const Timer* t) const;

Q_SIGNALS:
    void slotCreated(int index);
    void slotRemoved(int index);
    void currentChanged(int index);
    void currentRequested(int index);
    void captionChanged(int index, const QByteArray& caption);

private:
    TimerFactory& m_timers;
    std::vector<std::unique_ptr<TServerList>> m_slots;
    int m_current = 0;
};

} // namespace morva
