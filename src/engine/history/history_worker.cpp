#include "history/history_worker.h"

#include <QMetaObject>
#include <QSemaphore>

namespace morva {

HistoryWorker::HistoryWorker(std::unique_ptr<HistoryStore> store)
    : m_store(std::move(store))
{
}

HistoryWorker::~HistoryWorker() = default;

void HistoryWorker::openStore()
{
    if (m_open || m_broken)
        return;
    if (!m_store->open()) {
        m_broken = true;
        Q_EMIT failed(m_store->lastError());
        return;
    }
    m_open = true;
    Q_EMIT opened(m_store->notice());
}

void HistoryWorker::post(std::function<void(HistoryStore*)> job)
{
    QMetaObject::invokeMethod(this, [this, job = std::move(job)] {
        openStore();
        job(m_broken ? nullptr : m_store.get());
    });
}

void HistoryWorker::write(HistoryBatch batch)
{
    const qint64 bytes = batch.approximateBytes();
    m_pending += batch.size();
    m_pendingBytes += bytes;
    QMetaObject::invokeMethod(this, [this, bytes, batch = std::move(batch)] {
        openStore();
        const bool ok = m_broken || m_store->write(batch);
        m_pending -= batch.size();
        m_pendingBytes -= bytes;
        if (ok)
            return;
        m_broken = true;
        Q_EMIT failed(m_store->lastError());
    });
}

void HistoryWorker::writeModeration(ModerationBatch batch, HistoryBatch audit)
{
    QMetaObject::invokeMethod(this, [this, batch = std::move(batch), audit = std::move(audit)] {
        openStore();
        if (m_broken)
            return;
        if (m_store->write(audit) && m_store->writeModeration(batch))
            return;
        m_broken = true;
        Q_EMIT failed(m_store->lastError());
    });
}

void HistoryWorker::prune(qint64 before, qint64 maxBytes)
{
    QMetaObject::invokeMethod(this, [this, before, maxBytes] {
        m_pruneBefore = before;
        m_pruneMaxBytes = maxBytes;
        if (!m_pruning) {
            m_pruning = true;
            pruneStep();
        }
    });
}

void HistoryWorker::pruneStep()
{
    openStore();
    m_pruning = !m_broken && m_store->pruneStep(m_pruneBefore, m_pruneMaxBytes);
    // The next step goes behind what is queued now (queued even on this thread, not called at once).
    if (m_pruning)
        QMetaObject::invokeMethod(this, &HistoryWorker::pruneStep, Qt::QueuedConnection);
}

void HistoryWorker::drain()
{
    QSemaphore done;
    QMetaObject::invokeMethod(this, [&done] { done.release(); });
    done.acquire();
}

} // namespace morva
