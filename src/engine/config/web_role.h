#pragma once

#include <QByteArray>

#include <optional>

namespace morva {

// What an account or API token may do, from most to least.
enum class WebRole { Owner, Admin, Moderator, Viewer };

QByteArray roleName(WebRole role);
// The role named (exact, lower case), or nothing.
std::optional<WebRole> roleNamed(const QByteArray& name);
// Whether `role` ranks at least as high as `other`.
inline bool atLeast(WebRole role, WebRole other)
{
    return int(role) <= int(other);
}

} // namespace morva
