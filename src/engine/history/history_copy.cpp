/*
 * Opens the source, the target store and a reader of that same target, and copies only into a
 * target that holds nothing yet. Pieces from the source are written in turn: the batch, then the
 * moderation records, then the import keys. The first failure stops the copy, with `error` taken
 * from whichever side failed.
 */
#include "history/history_copy.h"

#include "history/history_reader.h"
#include "history/history_store.h"

namespace morva {

namespace {

// The `limit` handed to next() for each piece.
constexpr int PieceRecords = 5000;

} // namespace

bool copyHistory(HistoryReader& from, HistoryReader& toContents, HistoryStore& to, QString& error,
                 const std::function<void(qint64 records)>& progress)
{
    if (!from.open()) {
        error = from.lastError();
        return false;
    }
    if (!to.open()) {
        error = to.lastError();
        return false;
    }
    if (!toContents.open()) {
        error = toContents.lastError();
        return false;
    }
    // Emptiness is asked of `toContents`, the reader over the target.
    if (!toContents.isEmpty()) {
        error = QStringLiteral("the target already holds a history; copy into an empty one");
        return false;
    }
    qint64 copied = 0;
    HistoryChunk chunk;
    while (from.next(chunk, PieceRecords)) {
        if (!chunk.batch.isEmpty() && !to.write(chunk.batch)) {
            error = to.lastError();
            return false;
        }
        if (!chunk.moderation.isEmpty() && !to.writeModeration(chunk.moderation)) {
            error = to.lastError();
            return false;
        }
        for (const QString& key : std::as_const(chunk.imports))
            if (!to.markImported(key)) {
                error = to.lastError();
                return false;
            }
        // Every record of the piece adds to the running total that `progress` hears.
        copied += chunk.batch.size() + chunk.moderation.entries.size() + chunk.moderation.changes.size() +
                  chunk.moderation.hits.size() + chunk.imports.size();
        if (progress)
            progress(copied);
    }
    // next() returns false both at the end and on a failure; only a non-empty lastError() tells
    // them apart.
    if (!from.lastError().isEmpty()) {
        error = from.lastError();
        return false;
    }
    return true;
}

} // namespace morva
