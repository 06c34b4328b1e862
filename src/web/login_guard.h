#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

namespace morva {

// Login failures counted per account and per address over a window; past a bound the account (or
// the address) is locked out for a while. Memory is bounded: the oldest entries go first.
class LoginGuard final {
public:
    struct Limits {
        int accountFailures = 5;
        int addressFailures = 20;
        qint64 windowSeconds = 15 * 60;
        qint64 lockSeconds = 15 * 60;
    };
    static constexpr int MaxEntries = 10000;

    LoginGuard() = default;
    explicit LoginGuard(const Limits& limits)
        : m_limits(limits)
    {
    }

    const Limits& limits() const { return m_limits; }
    // Seconds until the account or the address may try again; 0: now.
    qint64 retryAfter(const QByteArray& account, const QByteArray& address, qint64 now);
    // A failed try. True when it locked the account or the address just now.
    bool failed(const QByteArray& account, const QByteArray& address, qint64 now);
    // A successful login forgets the account's failures.
    void succeeded(const QByteArray& account);
    // Accounts and addresses remembered (bounded by MaxEntries each).
    qsizetype entries() const { return m_accounts.size() + m_addresses.size(); }

private:
    struct Entry {
        QList<qint64> failures; // times within the window
        qint64 lockedUntil = 0;
    };
    static qint64 wait(const Entry* e, qint64 now);
    bool note(QHash<QByteArray, Entry>& table, const QByteArray& key, int bound, qint64 now);

    Limits m_limits;
    QHash<QByteArray, Entry> m_accounts;
    QHash<QByteArray, Entry> m_addresses;
};

} // namespace morva
