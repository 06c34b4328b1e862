#pragma once

#include "core/moderation_records.h"
#include "history/history_records.h"

#include <QString>
#include <QStringList>

namespace morva {

// Where the history lives. SQLite in the data directory is the only kind now; a server database
// shared by several MORVA services would be another implementation of this interface. A store is
// used from one thread only (the history's worker).
class HistoryStore {
public:
    virtual ~HistoryStore() = default;

    // Opens or creates the store. False with lastError() when it cannot be used; notice() may
    // carry something the user should read even when it opened (a damaged file moved aside).
    virtual bool open() = 0;
    virtual QString lastError() const = 0;
    virtual QString notice() const = 0;
    // Whether the last failure of open() or write() may pass by itself (a database server restarting
    // or out of reach): the worker then keeps what it could not write and calls open() again later,
    // so open() must be able to connect anew. A file that cannot be used is no such failure.
    virtual bool failureIsTransient() const { return false; }
    // Whether other MORVA services use this store too: their bans, watchlist and notes are followed.
    virtual bool shared() const { return false; }

    // One transaction; false (and nothing written) on failure.
    virtual bool write(const HistoryBatch& batch) = 0;

    virtual SearchResult search(const SearchQuery& query) = 0;
    // The lines of the same server around a hit, oldest first.
    virtual QList<SearchHit> context(qint64 lineId, int around) = 0;
    // Records whose name matches the wildcard pattern ('*', '?', any case), then the records sharing
    // an IP with one of them.
    virtual QList<PlayerRecord> players(const QString& pattern, int limit) = 0;
    // Newest first.
    virtual QList<ActionRow> actions(const ActionFilter& filter) = 0;
    // A tab's command line history (every tab's for an empty name), newest first.
    virtual QStringList commands(const QString& tab, int limit) = 0;

    // The ban list, watchlist, exemptions and notes. One transaction, false (and nothing written) on
    // failure: entries are replaced whole by id, changes and hits appended.
    virtual bool writeModeration(const ModerationBatch& batch) = 0;
    // Player counts by server name, then time (oldest first).
    virtual QList<PlayerSample> playerSamples(const SampleQuery& query) = 0;

    // Entries of a kind, newest first (by start): those in force (lifted == 0) or, `ended`, every one.
    // `limit` <= 0: no limit.
    virtual QList<ModEntry> moderationEntries(ModKind kind, bool ended, int limit) = 0;
    // An entry's changes, oldest first, with the ids the store gave them.
    virtual QList<ModChange> moderationChanges(const QString& entryId) = 0;
    // Every entry's changes with an id above `afterId`, by id, at most `limit`; and the highest id
    // given so far (0: none). How one service learns what the others changed.
    virtual QList<ModChange> moderationChangesAfter(qint64 afterId, int limit) = 0;
    virtual qint64 lastModerationChange() = 0;
    // A watch entry's hits, newest first.
    virtual QList<WatchHit> watchHits(const QString& entryId, int limit) = 0;

    // One bounded step of retention: removes some lines, actions and players older than `before` or,
    // while the store is larger than maxBytes, some of the oldest of each (`before` 0: no age limit).
    // The moderation records are never removed, by age or by size: a ban must hold and its story be
    // told for as long as the store lives, and admins make few of them. True when there is more to
    // remove.
    virtual bool pruneStep(qint64 before, qint64 maxBytes) = 0;

    // Imported session logs, by a key naming the file.
    virtual bool wasImported(const QString& key) = 0;
    virtual bool markImported(const QString& key) = 0;
    // The time of the first line recorded live (0 if none): imported logs stop there, since the
    // history already holds what came after.
    virtual qint64 liveSince() = 0;
};

} // namespace morva
