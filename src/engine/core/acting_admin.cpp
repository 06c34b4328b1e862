/*
 * Keeps the acting Actor per thread: the first ActingAdmin alive on a thread sets it and only that
 * same guard clears it, so nested guards leave the outer actor in place and, with none alive,
 * current() gives the local administrator. Actor's group checks compare names without regard to
 * letter case.
 */
#include "core/acting_admin.h"

#include <algorithm>
#include <optional>

namespace morva {

namespace {
thread_local std::optional<Actor> currentActor;

bool sameGroup(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

bool Actor::mayActOn(const QStringList& serverGroups) const
{
    if (groups.isEmpty())
        return true;
    for (const QString& g : serverGroups)
        for (const QString& mine : groups)
            if (sameGroup(g, mine))
                return true;
    return false;
}

bool Actor::coversScope(const QStringList& scope) const
{
    if (groups.isEmpty())
        return true;
    // With a group limit, an empty scope stands for every server, which is more than the actor
    // covers, so it is refused.
    if (scope.isEmpty())
        return false;
    for (const QString& g : scope)
        if (std::none_of(groups.begin(), groups.end(), [&](const QString& mine) { return sameGroup(g, mine); }))
            return false;
    return true;
}

ActingAdmin::ActingAdmin(Actor actor)
{
    if (!currentActor) {
        currentActor = std::move(actor);
        m_owner = true;
    }
}

ActingAdmin::~ActingAdmin()
{
    if (m_owner)
        currentActor.reset();
}

Actor ActingAdmin::current()
{
    return currentActor.value_or(Actor::local());
}

} // namespace morva
