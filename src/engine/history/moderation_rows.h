#pragma once

#include "core/moderation_records.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace morva {

// The moderation tables are laid out alike in every store; so are their writes and their lists.
namespace moderation_rows {

// Lists (scope, placed) are kept as JSON arrays in text.
QString listText(const QStringList& list);
QStringList listOf(const QString& text);

// The columns the readers below take, in this order (from the query's column `first` on).
inline const QString EntryColumns =
    QStringLiteral("id, kind, target, exempt_from, scope, reason, admin, origin, rank, start, ends, lifted, placed");
inline const QString ChangeColumns =
    QStringLiteral("id, entry, t, action, admin, origin, why, before_json, after_json");
inline const QString HitColumns = QStringLiteral("entry, t, server, player, ip, what");
ModEntry entryOf(const QSqlQuery& q, int first = 0);
ModChange changeOf(const QSqlQuery& q, int first = 0);
WatchHit hitOf(const QSqlQuery& q, int first = 0);

// The changes after id `afterId`, oldest first, at most `limit`; false with the error when the query failed.
bool changesAfter(QSqlDatabase& db, qint64 afterId, int limit, QList<ModChange>* out, QSqlError* error);

// The action of a timed entry running out: recorded once per entry however many services say it.
inline const QString ExpiredAction = QStringLiteral("expired");

// Writes the batch's entries (replaced whole by id), changes and hits in the caller's transaction.
// `text` makes a string storable in the store (a null string would bind as NULL). False, with the
// first error in `error`, when a statement failed; nothing after it is tried.
bool write(QSqlDatabase& db, const ModerationBatch& batch, const std::function<QVariant(const QString&)>& text,
           QSqlError* error);

} // namespace moderation_rows

} // namespace morva
