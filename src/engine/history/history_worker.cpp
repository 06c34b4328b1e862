/*
 * Runs every store call on the worker's own thread: each public method hands a lambda to this
 * object with invokeMethod, so calls from one thread run in the order they were made. Three flags
 * hold the store's state: m_open, m_down (a transient failure, with batches kept in m_held and
 * retried by a single-shot timer with doubling back-off) and m_broken (a lasting failure, after
 * which writes are dropped and queries get no store). write() adds a batch to the atomic pending
 * totals on the caller's thread, and release() takes it back out once it is written or dropped.
 */
#include "history/history_worker.h"

#include "config/log_categories.h"

#include <QMetaObject>
#include <QSemaphore>
#include <QTimer>

#include <algorithm>

namespace morva {

HistoryWorker::HistoryWorker(std::unique_ptr<HistoryStore> store)
    : m_store(std::move(store))
    , m_retry(new QTimer(this)) // moves to the worker's thread with it
{
    // Single-shot, so goDown() can arm it again with each new, longer delay.
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &HistoryWorker::retry);
}

HistoryWorker::~HistoryWorker()
{
    // Closing while the store is out of reach: what was kept goes (the session logs have every line).
    if (!m_held.empty())
        qCWarning(lcHistory) << "the history's database could not be reached; left out:" << m_pending.load()
                             << "records and" << m_held.size() << "batches";
}

void HistoryWorker::openStore()
{
    // While down, only retry() reopens the store, so jobs queued between back-off ticks do not try
    // the store again.
    if (m_open || m_broken || m_down)
        return;
    if (!m_store->open()) {
        // A passing failure starts the back-off instead of stopping the history.
        if (m_store->failureIsTransient())
            return goDown();
        m_broken = true;
        Q_EMIT failed(m_store->lastError());
        return;
    }
    m_open = true;
    Q_EMIT opened(m_store->notice());
}

bool HistoryWorker::usable()
{
    openStore();
    return m_open && !m_down && !m_broken;
}

void HistoryWorker::post(std::function<void(HistoryStore*)> job)
{
    // The job gets nullptr while the store is down or broken and must handle that.
    QMetaObject::invokeMethod(this, [this, job = std::move(job)] { job(usable() ? m_store.get() : nullptr); });
}

void HistoryWorker::write(HistoryBatch batch)
{
    // Counted on the caller's thread before queuing, so pending() already includes batches still
    // waiting in the event queue.
    const qint64 bytes = batch.approximateBytes();
    m_pending += batch.size();
    m_pendingBytes += bytes;
    QMetaObject::invokeMethod(this, [this, held = Held{std::move(batch), bytes, std::nullopt}]() mutable {
        openStore();
        // Dropped, and its counts are taken back out.
        if (m_broken)
            return release(held);
        // Behind what is kept already: the store gets everything in the order it happened.
        if (m_down)
            return hold(std::move(held));
        if (m_store->write(held.batch))
            return release(held);
        // This batch is released here; fail() then releases the ones already held.
        if (!m_store->failureIsTransient()) {
            release(held);
            return fail();
        }
        hold(std::move(held));
        goDown();
    });
}

void HistoryWorker::writeModeration(ModerationBatch batch, HistoryBatch audit)
{
    // The audit is held with zero bytes and with records set, so release() ignores it: moderation
    // writes never enter the pending totals.
    QMetaObject::invokeMethod(this, [this, held = Held{std::move(audit), 0, std::move(batch)}]() mutable {
        openStore();
        if (m_broken)
            return;
        if (m_down)
            return hold(std::move(held));
        if (writeHeld(held))
            return;
        if (!m_store->failureIsTransient())
            return fail();
        hold(std::move(held));
        goDown();
    });
}

bool HistoryWorker::writeHeld(Held& held)
{
    if (!held.records)
        return m_store->write(held.batch);
    // The audit rows, then the records: once the audit is in, a retry only writes the records.
    if (!held.batch.isEmpty()) {
        if (!m_store->write(held.batch))
            return false;
        // Cleared so that a retry after a failed writeModeration() does not write the audit rows a
        // second time.
        held.batch = HistoryBatch();
    }
    return m_store->writeModeration(*held.records);
}

void HistoryWorker::hold(Held held)
{
    m_held.push_back(std::move(held));
}

void HistoryWorker::release(const Held& held)
{
    if (held.records)
        return;
    m_pending -= held.batch.size();
    m_pendingBytes -= held.bytes;
}

void HistoryWorker::fail()
{
    m_broken = true;
    m_retry->stop();
    for (const Held& h : m_held)
        release(h);
    m_held.clear();
    runAfterWrites();
    Q_EMIT failed(m_store->lastError());
}

// Only the first failure of a streak emits unreachable() and resets the delay. Each call arms the
// timer and then doubles the delay up to LastRetryMs: 250, 500, 1000, 2000, 4000, 8000, 8000 ms.
void HistoryWorker::goDown()
{
    if (!m_down) {
        m_down = true;
        m_open = false;
        m_retryMs = FirstRetryMs;
        Q_EMIT unreachable(m_store->lastError());
    }
    m_retry->start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, LastRetryMs);
}

void HistoryWorker::retry()
{
    if (!m_down || m_broken)
        return;
    // Calls open() directly, because openStore() returns at once while m_down is set.
    if (!m_store->open())
        return m_store->failureIsTransient() ? goDown() : fail();
    m_open = true;
    qsizetype written = 0;
    // Each batch is popped only after it is written, so a failure leaves it at the front for the
    // next try and keeps the order.
    while (!m_held.empty()) {
        if (!writeHeld(m_held.front()))
            return m_store->failureIsTransient() ? goDown() : fail();
        // A moderation write counts zero here, because its audit batch was cleared in writeHeld().
        written += m_held.front().batch.size();
        release(m_held.front());
        m_held.pop_front();
    }
    m_down = false;
    m_retryMs = FirstRetryMs;
    Q_EMIT reachable(written);
    runAfterWrites();
}

void HistoryWorker::afterWrites(std::function<void()> done)
{
    QMetaObject::invokeMethod(this, [this, done = std::move(done)] {
        // Writes queued earlier have already run, so an empty m_held means each of them is written
        // or dropped.
        if (m_held.empty())
            done();
        else
            m_afterWrites.push_back(done);
    });
}

void HistoryWorker::runAfterWrites()
{
    for (const auto& done : std::exchange(m_afterWrites, {}))
        done();
}

void HistoryWorker::prune(qint64 before, qint64 maxBytes)
{
    QMetaObject::invokeMethod(this, [this, before, maxBytes] {
        m_pruneBefore = before;
        m_pruneMaxBytes = maxBytes;
        // While a run is under way, a later request only changes the limits that the next step
        // reads.
        if (!m_pruning) {
            m_pruning = true;
            pruneStep();
        }
    });
}

void HistoryWorker::pruneStep()
{
    // Left for the next hourly run while the store cannot be reached.
    m_pruning = usable() && m_store->pruneStep(m_pruneBefore, m_pruneMaxBytes);
    // The next step goes behind what is queued now (queued even on this thread, not called at once).
    if (m_pruning)
        QMetaObject::invokeMethod(this, &HistoryWorker::pruneStep, Qt::QueuedConnection);
}

void HistoryWorker::drain()
{
    QSemaphore done;
    // The release is queued behind every job posted before it, so acquire() returns once they have
    // run.
    QMetaObject::invokeMethod(this, [&done] { done.release(); });
    done.acquire();
}

} // namespace morva
