/*
 * Decides whether an entry may be made or changed and in what form. The permission and text checks
 * return a refusal message, or an empty string when the change may go ahead. scopeOf turns a group
 * list into the form entries keep, and matchId resolves a typed id or id prefix against the known
 * ids. The functions keep no state between calls.
 */
#include "admin/watchlist_rules.h"

#include "core/send_origin.h"

#include <QUuid>

namespace morva::watch_rules {

// Rules are checked in order and the first that fails gives the message: rank, then the new scope,
// then the existing entry's scope and its maker's rank. An equal rank may change an entry; only a
// strictly higher one blocks it.
QString actorRefusal(const Actor& actor, const QStringList& scope, const ModEntry* existing)
{
    if (actor.rank <= Actor::Viewer)
        return QStringLiteral("A viewer changes nothing");
    if (!actor.coversScope(scope)) {
        // An empty scope means every server, so the message offers the actor's first group as an
        // example.
        if (scope.isEmpty())
            return QStringLiteral("Your rights hold on the groups %1 only: name them (@%2 ...)")
                .arg(actor.groups.join(QStringLiteral(", ")), actor.groups.value(0));
        return QStringLiteral("Your rights do not hold on %1").arg(scopeText(scope));
    }
    if (existing) {
        if (!actor.coversScope(existing->groups))
            return QStringLiteral("Your rights do not hold on %1").arg(scopeText(existing->groups));
        if (existing->rank > actor.rank)
            return QStringLiteral("Made by a higher role (%1): you cannot change it").arg(existing->admin);
    }
    return {};
}

QString textRefusal(const QString& text, const QString& what, bool required)
{
    if (required && text.trimmed().isEmpty())
        return QStringLiteral("%1 is needed").arg(what);
    // Length counts UTF-16 code units, so characters outside the BMP count twice.
    if (text.size() > MaxTextLength)
        return QStringLiteral("%1 is at most %2 characters").arg(what).arg(MaxTextLength);
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return QStringLiteral("%1 is one line without control characters").arg(what);
    return {};
}

QStringList scopeOf(const QStringList& groups)
{
    QStringList out;
    for (const QString& g : groups) {
        const QString lower = g.trimmed().toLower();
        // Returns at once, so {"eu", "all"} also drops "eu".
        if (lower == QLatin1String("all"))
            return {}; // "@all": every server, as without a scope
        // Blank and repeated groups are dropped: {" EU", "eu", "ctf"} gives {"eu", "ctf"}.
        if (!lower.isEmpty() && !out.contains(lower))
            out.append(lower);
    }
    return out;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString originNow()
{
    const QByteArray origin = SendOrigin::current();
    return origin.isEmpty() ? QStringLiteral("command line") : QString::fromUtf8(origin);
}

QString scopeText(const QStringList& groups)
{
    return groups.isEmpty() ? QStringLiteral("every server") : groups.join(QStringLiteral(", "));
}

QString matchId(const QString& text, const QStringList& ids)
{
    const QString t = text.trimmed().toLower();
    // Under 8 characters nothing matches, not even a short exact id.
    if (t.size() < 8)
        return {};
    QString found;
    for (const QString& id : ids) {
        // An exact match wins even if it is also the start of another id.
        if (id.compare(t, Qt::CaseInsensitive) == 0)
            return id;
        if (id.startsWith(t, Qt::CaseInsensitive)) {
            // A second prefix match makes the text ambiguous, so the answer is empty.
            if (!found.isEmpty())
                return {};
            found = id;
        }
    }
    return found;
}

} // namespace morva::watch_rules
