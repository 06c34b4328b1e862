#pragma once

#include "history/history_reader.h"

#include <QHash>
#include <QSqlDatabase>

#include <functional>
#include <memory>

namespace morva {

// A store's tables read for copying, through a connection of its own: a history.db file (read only)
// or a PostgreSQL database (every instance's records; the commands and imported logs too).
class SqlHistoryReader final : public HistoryReader {
public:
    static std::unique_ptr<SqlHistoryReader> sqlite(const QString& path);
    // `instance`: isEmpty() asks whether this instance has recorded anything there (a database that
    // other services share is rarely empty).
    static std::unique_ptr<SqlHistoryReader> postgres(const QString& uri, const QString& instance);
    ~SqlHistoryReader() override;

    bool open() override;
    QString lastError() const override { return m_error; }
    bool isEmpty() override;
    bool next(HistoryChunk& out, int limit) override;

private:
    enum class Backend { Sqlite, Postgres };
    SqlHistoryReader(Backend backend, QString where, QString instance);

    enum class Stage { ImportedLines, LiveLines, Players, Actions, Commands, Entries, Changes, Hits, Imports, Done };

    bool lines(HistoryChunk& out, int limit, bool live);
    bool players(HistoryChunk& out, int limit);
    bool actions(HistoryChunk& out, int limit);
    bool commands(HistoryChunk& out, int limit);
    bool entries(HistoryChunk& out, int limit);
    bool changes(HistoryChunk& out, int limit);
    bool hits(HistoryChunk& out, int limit);
    bool imports(HistoryChunk& out, int limit);
    bool failed(const class QSqlQuery& q);
    // Reads up to `limit` rows of `table` after m_after by `key` (the query's first column, then
    // `columns`), handing each to `take`; false when none (or the query failed).
    bool readAfter(const char* table, const char* key, const QString& columns, int limit,
                   const std::function<void(const class QSqlQuery&)>& take);
    HistoryServer server(qint64 id);

    Backend m_backend;
    QString m_where; // the file, or the URI (with its password)
    QString m_instance;
    QString m_shown; // m_where as messages show it
    QString m_connection;
    QSqlDatabase m_db;
    QString m_error;
    Stage m_stage = Stage::ImportedLines;
    qint64 m_after = -1;   // the last row read in this stage
    qint64 m_liveFrom = 0; // the first line id recorded live
    QHash<qint64, HistoryServer> m_servers;
};

} // namespace morva
