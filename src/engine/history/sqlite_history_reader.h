#pragma once

#include "history/history_reader.h"

#include <QHash>
#include <QSqlDatabase>

namespace morva {

// A history.db read for copying, through a read-only connection of its own.
class SqliteHistoryReader final : public HistoryReader {
public:
    explicit SqliteHistoryReader(QString path);
    ~SqliteHistoryReader() override;

    bool open() override;
    QString lastError() const override { return m_error; }
    bool isEmpty() override;
    bool next(HistoryChunk& out, int limit) override;

private:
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
    HistoryServer server(qint64 id);

    QString m_path;
    QString m_connection;
    QSqlDatabase m_db;
    QString m_error;
    Stage m_stage = Stage::ImportedLines;
    qint64 m_after = -1;   // the last row read in this stage
    qint64 m_liveFrom = 0; // the first line id recorded live
    QHash<qint64, HistoryServer> m_servers;
};

} // namespace morva
