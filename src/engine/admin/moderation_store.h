#pragma once

#include "core/moderation_records.h"

#include <QList>
#include <QObject>

#include <functional>

namespace morva {

// Where the ban list, the watchlist, the exemptions and the notes are kept (the history store, which
// the root installs). Writes never wait and are never left out; answers come back later on the
// caller's thread, and never after `receiver` is gone.
class ModerationStore {
public:
    virtual ~ModerationStore() = default;
    // False when nothing is kept this run (the history is off): the lists then live in memory only.
    virtual bool keeps() const = 0;
    virtual void save(const ModerationBatch& batch) = 0;
    // Entries of a kind: those in force (lifted == 0), or every one, newest first.
    virtual void entries(ModKind kind, bool ended, QObject* receiver,
                         std::function<void(const QList<ModEntry>&)> done) = 0;
    // An entry's changes, oldest first.
    virtual void changes(const QString& entryId, QObject* receiver,
                         std::function<void(const QList<ModChange>&)> done) = 0;
    // A watch entry's hits, newest first.
    virtual void hits(const QString& entryId, int limit, QObject* receiver,
                      std::function<void(const QList<WatchHit>&)> done) = 0;
};

} // namespace morva
