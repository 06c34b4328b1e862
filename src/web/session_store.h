#pragma once

#include "web/web_identity.h"

#include <QByteArray>
#include <QHash>

#include <optional>

namespace morva {

// The logged-in browsers. A session is named by 32 random bytes (the cookie's value, hex) and
// carries its own CSRF token; only a hash of the name is kept as the key. A session ends when
// unused for IdleSeconds, IdleSeconds after it began at the latest after AbsoluteSeconds, at logout,
// or when its account goes.
class SessionStore final {
public:
    struct Session {
        WebIdentity who;
        QByteArray csrf;     // hex, sent back in X-CSRF-Token
        qint64 created = 0;  // seconds
        qint64 lastUsed = 0; // seconds
    };

    static constexpr qint64 IdleSeconds = 30 * 60;
    static constexpr qint64 AbsoluteSeconds = 12 * 60 * 60;
    static constexpr int MaxSessions = 10000;

    // A new session; `cookie` gets its name (the cookie's value).
    const Session& create(const QByteArray& user, WebRole role, qint64 now, QByteArray* cookie);
    // The live session of this cookie value (its use noted), or null; an expired one is removed.
    const Session* find(const QByteArray& cookie, qint64 now);
    void remove(const QByteArray& cookie);
    // Every session of the account (removed, or its role changed).
    void removeUser(const QByteArray& user);
    int count() const { return int(m_sessions.size()); }

    // Constant-time equality of two secrets of any length.
    static bool sameSecret(const QByteArray& a, const QByteArray& b);
    static QByteArray randomHex(int bytes);

private:
    static QByteArray key(const QByteArray& cookie);
    bool expired(const Session& s, qint64 now) const;
    void sweep(qint64 now);

    QHash<QByteArray, Session> m_sessions;
};

} // namespace morva
