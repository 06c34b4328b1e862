/*
 * Implements the moderation store on top of the history. It writes each batch of changes both as
 * moderation records and as audit actions, and it forwards queries to the history. Every call
 * first checks keeps(). When no active history is attached, saves are dropped and queries are
 * answered with empty lists, delivered later through the receiver's event queue so that callers
 * see the same asynchronous shape either way. When a sync object is attached, each saved change is
 * reported to it so the sync can recognise the change as its own.
 */
#include "root/moderation_history.h"

#include "admin/duration_text.h"
#include "core/moderation_json.h"
#include "history/history.h"
#include "history/moderation_sync.h"

#include <QMetaObject>

namespace morva {

namespace {

// Answers with nothing, later and on the receiver's thread, as the history would.
template <typename Result> void answerEmpty(QObject* receiver, std::function<void(const Result&)> done)
{
    // With no receiver, `done` is never called; otherwise it runs from the receiver's event loop
    // after this call has returned.
    if (receiver)
        QMetaObject::invokeMethod(
            receiver, [done = std::move(done)] { done(Result{}); }, Qt::QueuedConnection);
}

// The entry a change is about: as the batch writes it, else as the change left it (or found it).
ModEntry entryOf(const ModChange& change, const ModerationBatch& batch)
{
    // The entry the batch writes is the most current view of it, so it is preferred over the
    // change's JSON snapshots.
    for (const ModEntry& e : batch.entries)
        if (e.id == change.entryId)
            return e;
    // The after text is tried before the before text, so a removal, which may only have a before,
    // still yields its entry.
    for (const QString* text : {&change.after, &change.before})
        if (const auto e = entryFromJsonText(*text))
            return *e;
    // If nothing parses, the entry id also stands in as the target so the audit line still names
    // something.
    ModEntry unknown;
    unknown.id = change.entryId;
    unknown.target = change.entryId;
    return unknown;
}

} // namespace

bool ModerationHistory::keeps() const
{
    return m_history && m_history->active();
}

ActionRecord ModerationHistory::auditOf(const ModChange& change, const ModEntry& entry)
{
    QString line = modKindText(entry.kind) + QLatin1Char(' ') + change.action + QLatin1Char(' ') + entry.target;
    if (entry.kind == ModKind::Exempt && !entry.exemptFrom.isEmpty())
        line += QStringLiteral(" from ") + entry.exemptFrom;
    const bool made = change.action == QLatin1String("made");
    // Example: a ban made with start 1000 and end 8200 lasts 7200 seconds. An edit instead
    // measures from the time of the change, and a duration that has already run out is clamped to
    // 0.
    if ((made || change.action == QLatin1String("edited")) && entry.end > 0)
        line += QStringLiteral(" for ") +
                formatDuration(std::max<qint64>(entry.end - (made ? entry.start : change.time), 0));
    // Why it changed; a new entry's own reason (a note's text) when nothing else was said.
    const QString why = !change.why.isEmpty() ? change.why : made ? entry.reason : QString();
    if (!why.isEmpty())
        line += QStringLiteral(": ") + why;
    // An entry with no groups applies to every server and is labelled with the program's own name.
    const QString server = entry.groups.isEmpty() ? QStringLiteral("morva") : entry.groups.join(QLatin1Char(','));
    return ActionRecord{change.time, HistoryServer{server, QStringLiteral("morva")},
                        change.origin.isEmpty() ? QStringLiteral("morva") : change.origin, line};
}

void ModerationHistory::save(const ModerationBatch& batch)
{
    if (!keeps() || batch.isEmpty())
        return;
    QList<ActionRecord> audit;
    // The audit list holds one action per change, in the batch's order, and is written together
    // with the batch in the single recordModeration call.
    for (const ModChange& c : batch.changes) {
        audit.append(auditOf(c, entryOf(c, batch)));
        // Each change is reported to the sync before the history records it.
        if (m_sync)
            m_sync->noteOwn(c);
    }
    m_history->recordModeration(batch, audit);
}

void ModerationHistory::entries(ModKind kind, bool ended, QObject* receiver,
                                std::function<void(const QList<ModEntry>&)> done)
{
    if (!keeps())
        return answerEmpty(receiver, std::move(done));
    // Ended entries are capped at MaxListedEntries; entries still in force are asked for with 0
    // and are never cut.
    m_history->moderationEntries(kind, ended, ended ? MaxListedEntries : 0, receiver, std::move(done));
}

void ModerationHistory::changes(const QString& entryId, QObject* receiver,
                                std::function<void(const QList<ModChange>&)> done)
{
    if (!keeps())
        return answerEmpty(receiver, std::move(done));
    m_history->moderationChanges(entryId, receiver, std::move(done));
}

void ModerationHistory::hits(const QString& entryId, int limit, QObject* receiver,
                             std::function<void(const QList<WatchHit>&)> done)
{
    if (!keeps())
        return answerEmpty(receiver, std::move(done));
    m_history->watchHits(entryId, limit, receiver, std::move(done));
}

} // namespace morva
