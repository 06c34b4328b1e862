#pragma once

#include "history/history_store.h"
#include "history/sqlite_sample_table.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace morva {

// The history in one SQLite file (WAL mode, full-text index on the console lines).
class SqliteHistoryStore final : public HistoryStore {
public:
    explicit SqliteHistoryStore(QString path, int busyTimeoutMs = 3000);
    ~SqliteHistoryStore() override;
    SqliteHistoryStore(const SqliteHistoryStore&) = delete;
    SqliteHistoryStore& operator=(const SqliteHistoryStore&) = delete;

    bool open() override;
    QString lastError() const override { return m_error; }
    QString notice() const override { return m_notice; }

    bool write(const HistoryBatch& batch) override;
    SearchResult search(const SearchQuery& query) override;
    QList<SearchHit> context(qint64 lineId, int around) override;
    QList<PlayerRecord> players(const QString& pattern, int limit) override;
    QList<ActionRow> actions(const ActionFilter& filter) override;
    QStringList commands(const QString& tab, int limit) override;
    bool writeModeration(const ModerationBatch& batch) override;
    QList<ModEntry> moderationEntries(ModKind kind, bool ended, int limit) override;
    QList<ModChange> moderationChanges(const QString& entryId) override;
    QList<ModChange> moderationChangesAfter(qint64 afterId, int limit) override;
    qint64 lastModerationChange() override;
    QList<WatchHit> watchHits(const QString& entryId, int limit) override;
    QList<PlayerSample> playerSamples(const SampleQuery& query) override;
    bool pruneStep(qint64 before, qint64 maxBytes) override;
    bool wasImported(const QString& key) override;
    bool markImported(const QString& key) override;
    qint64 liveSince() override;

    // The layout this build writes (PRAGMA user_version): older files are brought up to it on open.
    static constexpr int SchemaVersion = 3;

    // Bytes in use (pages not on the free list).
    qint64 usedBytes();

    static constexpr int MaxCommandsPerTab = 1000;

    // "words" as a full-text query: every word must be a word of the line, any case, and a word
    // ending in '*' may be the start of one; empty when no word can match anything.
    static QString matchExpression(const QString& words);

private:
    bool openFile();
    bool createSchema();
    void close();
    bool moveAside();
    bool isDamaged() const;
    qint64 serverId(const HistoryServer& server);
    qint64 nextLineId(qint64 t, QSqlQuery& lastBelow);
    // Removes the oldest `count` lines below the id `before` at most; `kept` gets the id below which
    // every line is gone (`before` when fewer were there). The number removed, or -1.
    qint64 deleteOldestLines(qint64 before, int count, qint64* kept = nullptr);
    // The same for another table, by a time column.
    qint64 deleteOldest(const char* table, const char* time, qint64 before, int count);
    bool exec(const QString& sql);
    void fail(const QString& what, const class QSqlError& error);

    QString m_path;
    QString m_connection;
    int m_busyTimeoutMs;
    QSqlDatabase m_db;
    SqliteSampleTable m_samples{m_db};
    QString m_error;
    QString m_notice;
    QString m_nativeCode;
    QHash<QString, qint64> m_servers; // name + '\n' + endpoint -> id
    qint64 m_liveSince = -1;
    qint64 m_idSecond = -1; // the second m_nextId belongs to
    qint64 m_nextId = 0;
};

} // namespace morva
