/*
 * Keeps the web sessions in a hash keyed by the BLAKE2b hash of each cookie value, so the stored
 * keys alone give no usable cookie. create makes the cookie and the CSRF token from libsodium's
 * random bytes. find checks expiry and refreshes lastUsed on each hit. sweep makes room once the
 * table reaches MaxSessions.
 */
#include "web/session_store.h"

#include <sodium.h>

namespace morva {

QByteArray SessionStore::randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    // 32 bytes give 64 hex characters.
    return raw.toHex();
}

bool SessionStore::sameSecret(const QByteArray& a, const QByteArray& b)
{
    // Hashed first, so neither the contents nor the length leak through the time taken.
    unsigned char ha[32], hb[32];
    crypto_generichash(ha, sizeof ha, reinterpret_cast<const unsigned char*>(a.constData()), size_t(a.size()), nullptr,
                       0);
    crypto_generichash(hb, sizeof hb, reinterpret_cast<const unsigned char*>(b.constData()), size_t(b.size()), nullptr,
                       0);
    return sodium_memcmp(ha, hb, sizeof ha) == 0;
}

QByteArray SessionStore::key(const QByteArray& cookie)
{
    unsigned char h[32];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(cookie.constData()), size_t(cookie.size()),
                       nullptr, 0);
    return QByteArray(reinterpret_cast<const char*>(h), sizeof h);
}

bool SessionStore::expired(const Session& s, qint64 now) const
{
    // Either limit ends a session. One created at 0 and last used at 1000 is expired at 2800,
    // because it has been idle for 1800 seconds, though it is far from the 43200-second cap.
    return now - s.lastUsed >= IdleSeconds || now - s.created >= AbsoluteSeconds;
}

void SessionStore::sweep(qint64 now)
{
    m_sessions.removeIf([&](const auto& it) { return expired(it.value(), now); });
    // Still full: the longest unused goes.
    while (m_sessions.size() >= MaxSessions) {
        auto oldest = m_sessions.begin();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            if (it->lastUsed < oldest->lastUsed)
                oldest = it;
        m_sessions.erase(oldest);
    }
}

const SessionStore::Session& SessionStore::create(const QByteArray& user, WebRole role, qint64 now, QByteArray* cookie)
{
    if (m_sessions.size() >= MaxSessions)
        sweep(now);
    *cookie = randomHex(32);
    Session s;
    s.who = WebIdentity{user, role, false, {}};
    s.csrf = randomHex(32);
    s.created = now;
    s.lastUsed = now;
    return *m_sessions.insert(key(*cookie), s);
}

const SessionStore::Session* SessionStore::find(const QByteArray& cookie, qint64 now)
{
    if (cookie.isEmpty())
        return nullptr;
    const auto it = m_sessions.find(key(cookie));
    if (it == m_sessions.end())
        return nullptr;
    if (expired(*it, now)) {
        m_sessions.erase(it);
        return nullptr;
    }
    // The returned pointer points into the hash and stays usable only until the store next
    // changes.
    it->lastUsed = now;
    return &*it;
}

void SessionStore::remove(const QByteArray& cookie)
{
    m_sessions.remove(key(cookie));
}

void SessionStore::removeUser(const QByteArray& user)
{
    m_sessions.removeIf([&](const auto& it) { return it.value().who.user == user; });
}

} // namespace morva
