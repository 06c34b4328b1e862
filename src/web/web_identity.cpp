/*
 * Maps a web identity to the engine's Actor: the name decoded as UTF-8, the groups as they are,
 * and a rank and longest ban chosen by role. The ban limits for admin and moderator are read from
 * the [WEB] configuration.
 */
#include "web/web_identity.h"

#include "config/config_global.h"

namespace morva {

Actor WebIdentity::actor(const TWebConfig& config) const
{
    Actor a;
    a.name = QString::fromUtf8(user);
    a.groups = groups;
    switch (role) {
    case WebRole::Owner:
        a.rank = Actor::Owner;
        a.maxBanSeconds = 0;
        break;
    case WebRole::Admin:
        a.rank = Actor::Admin;
        a.maxBanSeconds = config.MaxBanAdmin;
        break;
    case WebRole::Moderator:
        a.rank = Actor::Moderator;
        a.maxBanSeconds = config.MaxBanModerator;
        break;
    case WebRole::Viewer:
        a.rank = Actor::Viewer;
        a.maxBanSeconds = config.MaxBanModerator;
        break;
    }
    return a;
}

} // namespace morva
