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
    QMetaObject::invokeMethod(this, [this, batch = std::move(batch)] {
        openStore();
        if (m_broken || m_store->write(batch))
            return;
        m_broken = true;
        Q_EMIT failed(m_store->lastError());
    });
}

void HistoryWorker::prune(qint64 before, qint64 maxBytes)
{
    QMetaObject::invokeMethod(this, [this, before, maxBytes] { pruneStep(before, maxBytes); });
}

void HistoryWorker::pruneStep(qint64 before, qint64 maxBytes)
{
    openStore();
    if (m_broken)
        return;
    // One step per turn: writes queued meanwhile run between the steps.
    if (m_store->pruneStep(before, maxBytes))
        prune(before, maxBytes);
}

void HistoryWorker::drain()
{
    QSemaphore done;
    QMetaObject::invokeMethod(this, [&done] { done.release(); });
    done.acquire();
}

} // namespace morva
