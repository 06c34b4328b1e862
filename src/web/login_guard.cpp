#include "web/login_guard.h"

#include <algorithm>

namespace morva {

qint64 LoginGuard::wait(const Entry* e, qint64 now)
{
    return e && e->lockedUntil > now ? e->lockedUntil - now : 0;
}

qint64 LoginGuard::retryAfter(const QByteArray& account, const QByteArray& address, qint64 now)
{
    const auto a = m_accounts.constFind(account);
    const auto b = m_addresses.constFind(address);
    return std::max(wait(a == m_accounts.constEnd() ? nullptr : &*a, now),
                    wait(b == m_addresses.constEnd() ? nullptr : &*b, now));
}

bool LoginGuard::note(QHash<QByteArray, Entry>& table, const QByteArray& key, int bound, qint64 now)
{
    if (table.size() >= MaxEntries && !table.contains(key)) {
        // Entries with nothing in the window and no lock go first; still full, the table starts over.
        table.removeIf([&](const auto& it) {
            return it->lockedUntil <= now &&
                   (it->failures.isEmpty() || now - it->failures.last() >= m_limits.windowSeconds);
        });
        // Still full of recent failures (names made up by the thousand): those not locked go, so
        // a flood cannot lift a lock-out; only a table of locks alone starts over.
        if (table.size() >= MaxEntries)
            table.removeIf([&](const auto& it) { return it->lockedUntil <= now; });
        if (table.size() >= MaxEntries)
            table.clear();
    }
    Entry& e = table[key];
    e.failures.removeIf([&](qint64 t) { return now - t >= m_limits.windowSeconds; });
    e.failures.append(now);
    if (e.failures.size() >= bound && e.lockedUntil <= now) {
        e.lockedUntil = now + m_limits.lockSeconds;
        e.failures.clear();
        return true;
    }
    return false;
}

bool LoginGuard::failed(const QByteArray& account, const QByteArray& address, qint64 now)
{
    const bool byAccount = note(m_accounts, account, m_limits.accountFailures, now);
    const bool byAddress = note(m_addresses, address, m_limits.addressFailures, now);
    return byAccount || byAddress;
}

void LoginGuard::succeeded(const QByteArray& account)
{
    m_accounts.remove(account);
}

} // namespace morva
