#pragma once

#include "history/sqlite_history_store.h"

#include <atomic>

namespace morva::test {

// A real SQLite store behind a switch: while `down`, opening and writing fail as a database server
// out of reach does (a failure that may pass), and queries find nothing; `shared` makes it one that
// several engines use together. Flip `down` from any thread.
// (Queries that fail return nothing, as a real store's do.)
class SwitchedHistoryStore final : public HistoryStore {
public:
    explicit SwitchedHistoryStore(const QString& path, bool shared = false)
        : m_store(path)
        , m_shared(shared)
    {
    }

    std::atomic<bool> down{false};
    std::atomic<int> opens{0};  // calls of open(), failed ones too
    std::atomic<int> writes{0}; // calls of write() and writeModeration(), failed ones too

    bool open() override
    {
        ++opens;
        if (down)
            return fail();
        if (!m_opened)
            m_opened = m_store.open();
        m_error.clear();
        return m_opened;
    }
    QString lastError() const override { return m_error.isEmpty() ? m_store.lastError() : m_error; }
    QString notice() const override { return m_store.notice(); }
    bool failureIsTransient() const override { return !m_error.isEmpty(); }
    bool shared() const override { return m_shared; }
    bool write(const HistoryBatch& batch) override
    {
        ++writes;
        return down ? fail() : m_store.write(batch);
    }
    bool writeModeration(const ModerationBatch& batch) override
    {
        ++writes;
        return down ? fail() : m_store.writeModeration(batch);
    }
    SearchResult search(const SearchQuery& query) override { return down ? SearchResult{} : m_store.search(query); }
    QList<SearchHit> context(qint64 lineId, int around) override { return m_store.context(lineId, around); }
    QList<PlayerRecord> players(const QString& pattern, int limit) override { return m_store.players(pattern, limit); }
    QList<ActionRow> actions(const ActionFilter& filter) override { return m_store.actions(filter); }
    QStringList commands(const QString& tab, int limit) override { return m_store.commands(tab, limit); }
    QList<ModEntry> moderationEntries(ModKind kind, bool ended, int limit) override
    {
        return m_store.moderationEntries(kind, ended, limit);
    }
    QList<ModChange> moderationChanges(const QString& entryId) override { return m_store.moderationChanges(entryId); }
    QList<ModChange> moderationChangesAfter(qint64 afterId, int limit) override
    {
        return down ? QList<ModChange>{} : m_store.moderationChangesAfter(afterId, limit);
    }
    qint64 lastModerationChange() override { return m_store.lastModerationChange(); }
    QList<WatchHit> watchHits(const QString& entryId, int limit) override { return m_store.watchHits(entryId, limit); }
    QList<PlayerSample> playerSamples(const SampleQuery& query) override
    {
        return down ? QList<PlayerSample>{} : m_store.playerSamples(query);
    }
    bool pruneStep(qint64 before, qint64 maxBytes) override { return !down && m_store.pruneStep(before, maxBytes); }
    bool wasImported(const QString& key) override { return m_store.wasImported(key); }
    bool markImported(const QString& key) override { return m_store.markImported(key); }
    qint64 liveSince() override { return m_store.liveSince(); }

private:
    bool fail()
    {
        m_error = QStringLiteral("could not connect to server: Connection refused");
        return false;
    }

    SqliteHistoryStore m_store;
    bool m_shared = false;
    bool m_opened = false;
    QString m_error;
};

} // namespace morva::test
