#pragma once

#include "history/history_store.h"

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace morva {

// The store's side of the history, on its own thread: every write and query runs here, in the
// order asked, so the GUI thread never waits on the disk. Results go back as queued calls.
//
// A store that cannot be reached for now (a database server restarting or out of reach: the store
// says its failure may pass) is tried again with back-off; meanwhile the batches are kept in order,
// still counted as pending, so the history's bound decides what more may wait, and queries answer
// with nothing at once. Any other failure stops the history for this run.
class HistoryWorker final : public QObject {
    Q_OBJECT
public:
    // The first wait before trying an unreachable store again, doubled after each failed try up to
    // the last.
    static constexpr int FirstRetryMs = 250;
    static constexpr int LastRetryMs = 8000;

    explicit HistoryWorker(std::unique_ptr<HistoryStore> store);
    ~HistoryWorker() override;

    // Runs a job on this worker's thread with the store, or with none once the store has failed or
    // while it cannot be reached.
    void post(std::function<void(HistoryStore*)> job);
    // One transaction; kept and tried again while the store cannot be reached, and a failed write
    // otherwise stops the history for this run.
    void write(HistoryBatch batch);
    // The moderation records and the audit rows telling of them, written whatever is pending: they
    // count in no bound. Kept while the store cannot be reached; another failure stops the history
    // as write() does.
    void writeModeration(ModerationBatch batch, HistoryBatch audit);
    // Runs `done` on this worker's thread once everything handed over before is written (or the
    // store has failed for good): later than post() while the store is out of reach.
    void afterWrites(std::function<void()> done);
    // Records handed to write() and not written yet, kept ones included, and their approximate bytes
    // (any thread).
    qsizetype pending() const { return m_pending.load(std::memory_order_relaxed); }
    qint64 pendingBytes() const { return m_pendingBytes.load(std::memory_order_relaxed); }

    // Retention: rows older than `before` and, beyond the size cap, the oldest go, in small steps
    // with the writes queued meanwhile run between them.
    void prune(qint64 before, qint64 maxBytes);

    // Blocks the calling thread until every job posted before has run (closing, tests). Batches kept
    // for an unreachable store are not waited for.
    void drain();

Q_SIGNALS:
    void opened(const QString& notice);
    // The store cannot be opened or written: history stops for this run.
    void failed(const QString& message);
    // The store cannot be reached for now: what is handed over is kept and tried again.
    void unreachable(const QString& message);
    // Reached again after unreachable(): the records kept meanwhile are written.
    void reachable(qsizetype written);

private:
    struct Held {
        HistoryBatch batch;
        qint64 bytes = 0;                       // counted in pending (a line batch)
        std::optional<ModerationBatch> records; // a moderation write: `batch` is its audit
    };

    void openStore();
    bool usable();
    bool writeHeld(Held& held);
    void hold(Held held);
    void fail();
    void goDown();
    void retry();
    void release(const Held& held);
    void runAfterWrites();
    void pruneStep();

    std::unique_ptr<HistoryStore> m_store;
    bool m_broken = false;
    bool m_open = false;
    bool m_down = false;    // unreachable: writes are kept in m_held until a retry gets through
    bool m_pruning = false; // a retention run is under way; a new request only updates its limits
    qint64 m_pruneBefore = 0;
    qint64 m_pruneMaxBytes = 0;
    std::deque<Held> m_held;
    std::vector<std::function<void()>> m_afterWrites;
    QTimer* m_retry = nullptr;
    int m_retryMs = FirstRetryMs;
    std::atomic<qsizetype> m_pending{0};
    std::atomic<qint64> m_pendingBytes{0};
};

} // namespace morva
