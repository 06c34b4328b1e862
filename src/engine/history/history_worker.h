#pragma once

#include "history/history_store.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace morva {

// The store's side of the history, on its own thread: every write and query runs here, in the
// order asked, so the GUI thread never waits on the disk. Results go back as queued calls.
class HistoryWorker final : public QObject {
    Q_OBJECT
public:
    explicit HistoryWorker(std::unique_ptr<HistoryStore> store);
    ~HistoryWorker() override;

    // Runs a job on this worker's thread with the store, or with none once the store has failed.
    void post(std::function<void(HistoryStore*)> job);
    // One transaction; a failed write stops the history for this run.
    void write(HistoryBatch batch);
    // The moderation records and the audit rows telling of them, written whatever is pending: they
    // count in no bound. A failed write stops the history as write() does.
    void writeModeration(ModerationBatch batch, HistoryBatch audit);
    // Records handed to write() and not written yet, and their approximate bytes (any thread).
    qsizetype pending() const { return m_pending.load(std::memory_order_relaxed); }
    qint64 pendingBytes() const { return m_pendingBytes.load(std::memory_order_relaxed); }

    // Retention: rows older than `before` and, beyond the size cap, the oldest go, in small steps
    // with the writes queued meanwhile run between them.
    void prune(qint64 before, qint64 maxBytes);

    // Blocks the calling thread until every job posted before has run (closing, tests).
    void drain();

Q_SIGNALS:
    void opened(const QString& notice);
    // The store cannot be opened or written: history stops for this run.
    void failed(const QString& message);

private:
    void openStore();
    void pruneStep();

    std::unique_ptr<HistoryStore> m_store;
    bool m_broken = false;
    bool m_open = false;
    bool m_pruning = false; // a retention run is under way; a new request only updates its limits
    qint64 m_pruneBefore = 0;
    qint64 m_pruneMaxBytes = 0;
    std::atomic<qsizetype> m_pending{0};
    std::atomic<qint64> m_pendingBytes{0};
};

} // namespace morva
