#pragma once

#include "history/history_records.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <functional>

namespace morva {

// The player counts in the PostgreSQL store (the charts): written with the lines, read by server
// name then time, thinned with age. Runs on the store's connection, inside its transaction.
class PostgresSampleTable {
public:
    using ServerId = std::function<qint64(const HistoryServer&)>; // -1: cannot be recorded

    explicit PostgresSampleTable(QSqlDatabase& db)
        : m_db(db)
    {
    }

    bool write(const QList<PlayerSample>& samples, const ServerId& serverId, QSqlError* error);
    // Ordered by server name, then time; a step > 1 gives each server one point per step, at the
    // step's start, with the step's highest count.
    QList<PlayerSample> query(const SampleQuery& query, QSqlError* error);
    // One step of thinning: samples older than ThinAfterSeconds behind the newest become one per
    // server and minute, at the minute's start, with its highest count. True when there is more.
    bool thinStep();

    static constexpr qint64 ThinAfterSeconds = 24 * 60 * 60;
    static constexpr qint64 ThinnedStep = 60;

private:
    QSqlDatabase& m_db;
};

} // namespace morva
