#pragma once

#include "core/moderation_records.h"
#include "history/history_records.h"

#include <QStringList>

namespace morva {

// A piece of what a store holds, as another store's write(), writeModeration() and markImported()
// take it back.
struct HistoryChunk {
    HistoryBatch batch;
    ModerationBatch moderation;
    QStringList imports; // the keys of the session logs imported
    bool isEmpty() const { return batch.isEmpty() && moderation.isEmpty() && imports.isEmpty(); }
};

// Reads a whole store in pieces, oldest first, to copy it into another (morva --copy-history): lines
// with their times, servers and kinds; players with their first and last sightings and sessions;
// actions, command lines, the moderation records and the imported logs' keys.
class HistoryReader {
public:
    virtual ~HistoryReader() = default;
    virtual bool open() = 0;
    virtual QString lastError() const = 0;
    // Whether the store holds no line, player, action nor moderation entry.
    virtual bool isEmpty() = 0;
    // The next piece, about `limit` records at most, in `out`; false when everything is read, or on a
    // failure (then lastError() says it).
    virtual bool next(HistoryChunk& out, int limit) = 0;
};

} // namespace morva
