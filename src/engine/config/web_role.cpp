/*
 * Maps each web role to its lower-case name and back; roleNamed tries every role through roleName,
 * so the two directions share one spelling and matching is exact.
 */
#include "config/web_role.h"

namespace morva {

QByteArray roleName(WebRole role)
{
    switch (role) {
    case WebRole::Owner:
        return "owner";
    case WebRole::Admin:
        return "admin";
    case WebRole::Moderator:
        return "moderator";
    case WebRole::Viewer:
        return "viewer";
    }
    return {};
}

std::optional<WebRole> roleNamed(const QByteArray& name)
{
    for (WebRole r : {WebRole::Owner, WebRole::Admin, WebRole::Moderator, WebRole::Viewer})
        if (roleName(r) == name)
            return r;
    return std::nullopt;
}

} // namespace morva
