#pragma once

#include "admin/moderation_store.h"

#include <QHash>
#include <QTimer>

#include <algorithm>

namespace morva::test {

// The store seam's contract kept in memory: entries replaced whole by id, changes and hits appended,
// answers given later on the event loop (never at once, as the history's worker answers) and only
// while the receiver lives.
struct MemoryModerationStore final : ModerationStore {
    bool keepsAnything = true;
    QList<ModEntry> saved; // every entry, oldest first
    QList<ModChange> savedChanges;
    QList<WatchHit> savedHits;
    int saves = 0;
    QHash<QString, qsizetype> index; // id -> place in saved

    bool keeps() const override { return keepsAnything; }
    void save(const ModerationBatch& batch) override
    {
        ++saves;
        for (const ModEntry& e : batch.entries) {
            const auto at = index.constFind(e.id);
            if (at == index.cend()) {
                index.insert(e.id, saved.size());
                saved.append(e);
            } else {
                saved[*at] = e;
            }
        }
        for (ModChange c : batch.changes) {
            c.id = savedChanges.size() + 1;
            savedChanges.append(c);
        }
        savedHits += batch.hits;
    }
    void entries(ModKind kind, bool ended, QObject* receiver, std::function<void(const QList<ModEntry>&)> done) override
    {
        QList<ModEntry> out;
        for (auto it = saved.crbegin(); it != saved.crend(); ++it)
            if (it->kind == kind && (ended || it->lifted == 0))
                out.append(*it);
        later(receiver, [done, out] { done(out); });
    }
    void changes(const QString& entryId, QObject* receiver, std::function<void(const QList<ModChange>&)> done) override
    {
        QList<ModChange> out;
        for (const ModChange& c : std::as_const(savedChanges))
            if (c.entryId == entryId)
                out.append(c);
        later(receiver, [done, out] { done(out); });
    }
    void hits(const QString& entryId, int limit, QObject* receiver,
              std::function<void(const QList<WatchHit>&)> done) override
    {
        QList<WatchHit> out;
        for (auto it = savedHits.crbegin(); it != savedHits.crend() && out.size() < limit; ++it)
            if (it->entryId == entryId)
                out.append(*it);
        later(receiver, [done, out] { done(out); });
    }

private:
    static void later(QObject* receiver, std::function<void()> f) { QTimer::singleShot(0, receiver, std::move(f)); }
};

} // namespace morva::test
