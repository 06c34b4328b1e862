#pragma once

#include "history/history_records.h"

#include <QSqlDatabase>

#include <functional>

namespace morva {

// The player counts of the SQLite history: one row per refresh, thinned to one a minute once a day
// old. The store owns the connection and the transactions; this only runs the statements.
class SqliteSampleTable final {
public:
    // The store's id of a server (-1 when it cannot be recorded).
    using ServerId = std::function<qint64(const HistoryServer&)>;

    explicit SqliteSampleTable(QSqlDatabase& db)
        : m_db(db)
    {
    }

    // The table and its indexes (IF NOT EXISTS: a file of an earlier layout gains them).
    static const char* const Schema[];
    static const int SchemaStatements;

    // Inside the store's transaction; false on the first statement that fails (its error in `error`).
    bool write(const QList<PlayerSample>& samples, const ServerId& serverId, class QSqlError* error);
    QList<PlayerSample> query(const SampleQuery& query);

    // One bounded step of thinning: the counts more than ThinAfterSeconds older than the newest that
    // are not thinned yet become the highest count of each server and minute, at the minute's start.
    // The newest count, not the clock: times are the engine's, and a history left for a while keeps
    // its last day whole. True when there is more.
    bool thinStep();
    // Removes the oldest `count` samples older than `before`; the number removed, or -1.
    qint64 deleteOldest(qint64 before, int count);

    // Counts this much younger than the newest are kept as recorded; older ones one a minute.
    static constexpr qint64 ThinAfterSeconds = 24 * 60 * 60;
    static constexpr qint64 ThinnedStep = 60;

private:
    qint64 thinnedUpTo();

    QSqlDatabase& m_db;
};

} // namespace morva
