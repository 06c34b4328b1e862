#pragma once

#include <QString>
#include <QStringList>

namespace morva {

// Who is acting, as far as the engine's rules on bans and groups care. The window, the headless
// runner and scripts act as the local administrator: the highest rank, every server, no limit. The
// web console acts for the account or token behind a request.
struct Actor {
    // Ranks, highest first; a viewer does nothing.
    static constexpr int Owner = 3;
    static constexpr int Admin = 2;
    static constexpr int Moderator = 1;
    static constexpr int Viewer = 0;

    QString name = QStringLiteral("local"); // "local", an account's or a token's name
    int rank = Owner;
    QStringList groups;       // the groups it may act on; empty: every server
    qint64 maxBanSeconds = 0; // the longest ban it may place; 0: no limit

    static Actor local() { return {}; }
    // Whether it may act on a server of these groups: every server when it has no group limit,
    // else a server sharing one of its groups (a server in no group is outside every limit).
    bool mayActOn(const QStringList& serverGroups) const;
    // Whether it may act on every one of these groups (a scope); an empty scope means every server.
    bool coversScope(const QStringList& scope) const;
};

// The actor of whatever runs while one of these is alive, like SendOrigin: the outermost one wins,
// and without one the actor is the local administrator.
class ActingAdmin final {
public:
    explicit ActingAdmin(Actor actor);
    ~ActingAdmin();
    ActingAdmin(const ActingAdmin&) = delete;
    ActingAdmin& operator=(const ActingAdmin&) = delete;

    static Actor current();

private:
    bool m_owner = false;
};

} // namespace morva
