/*
 * Keeps the 32 packet entries and the lookups over them. Entries are 1-based; 0 means "none", and
 * at(0) gives null, so callers can chain at(entryOfNumber(n)) or at(entryOfName(x)) without a
 * separate check.
 */
#include "soldat-sim/game_state.h"

#include <QList>

namespace soldatsim {

int GameState::place(SimPlayer p, int entry)
{
    if (entry == 0) {
        // Takes the lowest empty entry; when all 32 are full entry stays 0 and the range check
        // below rejects it.
        for (int e = 1; e <= Entries && entry == 0; ++e)
            if (!entries[e - 1])
                entry = e;
    }
    if (entry < 1 || entry > Entries)
        return 0;
    // The number is picked before p is stored, so p is not counted; when all 32 numbers are taken
    // it stays 0.
    if (p.number == 0)
        p.number = quint8(freeNumber());
    // An entry given explicitly is overwritten, whoever sits there.
    entries[entry - 1] = std::move(p);
    return entry;
}

bool GameState::removeEntry(int entry)
{
    if (!at(entry))
        return false;
    entries[entry - 1].reset();
    return true;
}

SimPlayer* GameState::at(int entry)
{
    if (entry < 1 || entry > Entries || !entries[entry - 1])
        return nullptr;
    return &*entries[entry - 1];
}

const SimPlayer* GameState::at(int entry) const
{
    // Shares the non-const lookup; the result is handed back as const.
    return const_cast<GameState*>(this)->at(entry);
}

int GameState::entryOfNumber(int number) const
{
    for (int e = 1; e <= Entries; ++e)
        if (const SimPlayer* p = at(e); p && p->number == number)
            return e;
    return 0;
}

int GameState::entryOfName(QByteArrayView name) const
{
    for (int e = 1; e <= Entries; ++e)
        if (const SimPlayer* p = at(e); p && p->name == name)
            return e;
    return 0;
}

int GameState::playerCount() const
{
    int n = 0;
    for (const auto& server : entries)
        n += server ? 1 : 0;
    return n;
}

int GameState::freeNumber() const
{
    // Lowest number 1..32 that no player holds, or 0.
    for (int n = 1; n <= Entries; ++n)
        if (entryOfNumber(n) == 0)
            return n;
    return 0;
}

Ipv4 GameState::ipFromText(QByteArrayView text)
{
    const QList<QByteArray> parts = text.toByteArray().split('.');
    // "1.2.3" or "1.2.3.4.5" give 0.0.0.0.
    if (parts.size() != 4)
        return {};
    Ipv4 ip{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok);
        if (!ok || v > 255)
            return {};
        ip[i] = quint8(v);
    }
    return ip;
}

QByteArray GameState::ipText(const Ipv4& ip)
{
    return QByteArray::number(ip[0]) + '.' + QByteArray::number(ip[1]) + '.' + QByteArray::number(ip[2]) + '.' +
           QByteArray::number(ip[3]);
}

} // namespace soldatsim
