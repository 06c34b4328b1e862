#pragma once

#include "core/acting_admin.h"
#include "core/moderation_records.h"

#include <QString>
#include <QStringList>

namespace morva {

// The rules the watchlist and the player notes share with every other kind of entry: who may change
// what, what a reason or a note may hold, and what a new entry records of its maker.
namespace watch_rules {

inline constexpr int MaxTextLength = 500;

// Why `actor` may not make an entry of this scope, or change `existing` (null: a new entry); empty
// when it may. A viewer changes nothing; a scope must be within the actor's groups (an actor limited
// to groups cannot act on every server); an entry made by a higher rank is left alone.
QString actorRefusal(const Actor& actor, const QStringList& scope, const ModEntry* existing);
// Why a reason or a note cannot be kept (`what`: "A reason", "A note"); empty when it can: one line,
// no control characters, at most MaxTextLength characters. `required`: empty is refused too.
QString textRefusal(const QString& text, const QString& what, bool required);
// The groups of a scope as an entry keeps them: lower case, in the order given, without duplicates;
// "all" among them is every server, the empty scope.
QStringList scopeOf(const QStringList& groups);
// A new entry's id, and who and how for an entry or change made now.
QString newId();
QString originNow();
// "eu, ctf", or "every server".
QString scopeText(const QStringList& groups);
// Whether `text` is one of `ids` or the start (8 characters or more) of exactly one of them: that
// id, else empty.
QString matchId(const QString& text, const QStringList& ids);

} // namespace watch_rules

} // namespace morva
