/*
 * Keeps every saved batch in plain lists and answers each query by filtering a copy of them. Each
 * answer is delivered through a queued call on the receiver, so a test sees the same later
 * delivery the interface promises.
 */
#pragma once

#include "admin/moderation_store.h"

#include <QHash>
#include <QMetaObject>

namespace morva::test {

// The moderation store's contract kept in memory: saves are taken at once, answers come later on
// the receiver's thread (never after it is gone), entries newest first, changes oldest first.
class MemoryModerationStore final : public ModerationStore {
public:
    QList<ModEntry> saved;      // every entry, as last saved
    QList<ModChange> changeLog; // every change, in order
    QList<WatchHit> hitLog;
    int batches = 0;

    bool keeps() const override { return true; }
    void save(const ModerationBatch& batch) override
    {
        ++batches;
        for (const ModEntry& e : batch.entries) {
            // m_at maps an entry id to its slot in saved, so a re-saved entry is overwritten in
            // place and keeps the position of its first save.
            const auto at = m_at.constFind(e.id);
            if (at != m_at.cend()) {
                saved[*at] = e;
            } else {
                m_at.insert(e.id, int(saved.size()));
                saved.append(e);
            }
        }
        for (ModChange c : batch.changes) {
            // Change ids run 1, 2, 3 and so on across all batches, whatever id the caller set.
            c.id = changeLog.size() + 1;
            changeLog.append(c);
        }
        hitLog.append(batch.hits);
    }
    void entries(ModKind kind, bool ended, QObject* receiver, std::function<void(const QList<ModEntry>&)> done) override
    {
        QList<ModEntry> out;
        // Walking saved backwards gives newest first, by first save. Without ended, only entries
        // whose lifted is 0 are returned.
        for (auto it = saved.crbegin(); it != saved.crend(); ++it)
            if (it->kind == kind && (ended || it->lifted == 0))
                out.append(*it);
        later(receiver, [done, out] { done(out); });
    }
    void changes(const QString& entryId, QObject* receiver, std::function<void(const QList<ModChange>&)> done) override
    {
        QList<ModChange> out;
        for (const ModChange& c : changeLog)
            if (c.entryId == entryId)
                out.append(c);
        later(receiver, [done, out] { done(out); });
    }
    void hits(const QString& entryId, int limit, QObject* receiver,
              std::function<void(const QList<WatchHit>&)> done) override
    {
        QList<WatchHit> out;
        // Newest hits come first, stopping at limit; a limit of 0 or less returns nothing.
        for (auto it = hitLog.crbegin(); it != hitLog.crend() && out.size() < limit; ++it)
            if (it->entryId == entryId)
                out.append(*it);
        later(receiver, [done, out] { done(out); });
    }

private:
    static void later(QObject* receiver, std::function<void()> f)
    {
        // The result is already copied into the functor, so later saves never change a pending
        // answer. Qt drops the call if the receiver is destroyed first.
        QMetaObject::invokeMethod(receiver, std::move(f), Qt::QueuedConnection);
    }
    QHash<QString, int> m_at;
};

} // namespace morva::test
