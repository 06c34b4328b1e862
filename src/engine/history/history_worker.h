#pragma once

#include "history/history_store.h"

#include <QObject>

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

    // Retention: lines older than the given number of days and beyond the size cap go, in small
    // steps so writes are not held up.
    void prune(qint64 before, qint64 maxBytes);

    // Blocks the calling thread until every job posted before has run (closing, tests).
    void drain();

Q_SIGNALS:
    void opened(const QString& notice);
    // The store cannot be opened or written: history stops for this run.
    void failed(const QString& message);

private:
    void openStore();
    void pruneStep(qint64 before, qint64 maxBytes);

    std::unique_ptr<HistoryStore> m_store;
    bool m_broken = false;
    bool m_open = false;
};

} // namespace morva
