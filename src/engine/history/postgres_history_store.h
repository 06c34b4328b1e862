#pragma once

#include "history/history_store.h"
#include "history/postgres_uri.h"

#include <QHash>
#include <QSqlDatabase>
#include <QVariant>

namespace morva {

// The history in a PostgreSQL database that several MORVA services may share (Qt's QPSQL driver).
// Every server row names the instance that recorded it, so lines, players, actions and samples
// tell which service saw them; searches, players and the audit read every instance's records,
// while the command lines, imported logs and "live since" are this instance's own. The ban list,
// watchlist, exemptions and notes are one set for the whole fleet.
class PostgresHistoryStore final : public HistoryStore {
public:
    // `uri` with its password in clear (or none: PGPASSFILE / ~/.pgpass); `instance` names this
    // service in every record (empty: the host name).
    PostgresHistoryStore(QString uri, QString instance);
    ~PostgresHistoryStore() override;
    PostgresHistoryStore(const PostgresHistoryStore&) = delete;
    PostgresHistoryStore& operator=(const PostgresHistoryStore&) = delete;

    bool open() override;
    QString lastError() const override { return m_error; }
    QString notice() const override { return {}; }
    // What a fleet needs of its store (postgres_history_fleet.cpp): a failure without an answer from
    // the server, or one the server says may pass, is tried again; the store is shared; the moderation
    // changes are read by id.
    bool failureIsTransient() const override { return m_transient; }
    bool shared() const override { return true; }
    QList<ModChange> moderationChangesAfter(qint64 afterId, int limit) override;
    qint64 lastModerationChange() override;
    static bool isTransient(const class QSqlError& error);

    bool write(const HistoryBatch& batch) override;
    SearchResult search(const SearchQuery& query) override;
    QList<SearchHit> context(qint64 lineId, int around) override;
    QList<PlayerRecord> players(const QString& pattern, int limit) override;
    QList<ActionRow> actions(const ActionFilter& filter) override;
    QStringList commands(const QString& tab, int limit) override;
    bool writeModeration(const ModerationBatch& batch) override;
    QList<PlayerSample> playerSamples(const SampleQuery& query) override;
    QList<ModEntry> moderationEntries(ModKind kind, bool ended, int limit) override;
    QList<ModChange> moderationChanges(const QString& entryId) override;
    QList<WatchHit> watchHits(const QString& entryId, int limit) override;
    bool pruneStep(qint64 before, qint64 maxBytes) override;
    bool wasImported(const QString& key) override;
    bool markImported(const QString& key) override;
    qint64 liveSince() override;

    // The layout this build writes (the one row of schema_version).
    static constexpr int SchemaVersion = 1;
    static constexpr int MaxCommandsPerTab = 1000;
    // Players go in by this many rows a statement: one round trip per row would cap a busy fleet.
    static constexpr int PlayersPerStatement = 200;
    // A search counts its matches exactly up to about this many (the planner's estimate says).
    static constexpr qint64 ExactCountUpTo = 10000;
    // A search takes every line holding its words first when about this many or fewer do.
    static constexpr qint64 WordsFirstUpTo = 20000;

    // The bytes the records take (the rows themselves: PostgreSQL's files do not shrink when rows
    // go, their space is reused).
    qint64 usedBytes();
    const QString& instance() const { return m_instance; }
    // The host name, or "morva" when it has none: what InstanceName defaults to.
    static QString defaultInstance();

    // Tries the URI once (a short timeout): empty when the database answers, else why not. For
    // --check-config; the password is never part of the answer.
    static QString probe(const QString& uri);

private:
    bool connect();
    bool ensureConnected();
    bool createSchema();
    bool writePlayers(const QList<PlayerSighting>& sightings);
    // The planner's estimate of the rows a SELECT gives (its ? bound to `binds`), or -1.
    qint64 estimateRows(const QString& select, const QVariantList& binds);
    void close();
    bool exec(const QString& sql);
    void fail(const QString& what, const class QSqlError& error);
    qint64 serverId(const HistoryServer& server);
    // Deletes at most `count` rows of `table` older than `before` by `time`, oldest first; adds the
    // bytes they took to `freed`. The number removed, or -1.
    qint64 deleteOldest(const char* table, const char* time, qint64 before, int count, qint64* freed);

    QString m_uri;
    std::optional<PostgresUri> m_parsed;
    QString m_instance;
    QString m_connection;
    QSqlDatabase m_db;
    QString m_error;
    bool m_reconnect = false;
    bool m_transient = false;         // the last failure may pass by itself
    QHash<QString, qint64> m_servers; // name + '\n' + endpoint -> id (this instance's)
    qint64 m_liveSince = -1;
    qint64 m_usedBytes = -1; // while a pass of retention runs over the size cap
};

} // namespace morva
