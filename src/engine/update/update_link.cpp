#include "update/update_link.h"

#include <QEventLoop>
#include <QMutexLocker>

namespace morva {

UpdateLink::UpdateLink(QObject* gui, Progress progress)
    : m_gui(gui)
    , m_progress(std::move(progress))
{
}

void UpdateLink::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_stop = true;
    // Posted under the lock: the worker forgets its loop under the same lock before the loop goes away.
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

void UpdateLink::abandon()
{
    QMutexLocker lock(&m_mutex);
    m_stop = true;
    m_abandoned = true;
    m_answered.wakeAll();
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

UpdateResult UpdateLink::result() const
{
    QMutexLocker lock(&m_mutex);
    return m_result;
}

bool UpdateLink::abandoned() const
{
    QMutexLocker lock(&m_mutex);
    return m_abandoned;
}

bool UpdateLink::ask(std::function<bool()> question)
{
    struct Pending {
        bool done = false;
        bool answer = false;
    };
    auto pending = std::make_shared<Pending>();
    QMutexLocker lock(&m_mutex);
    if (m_abandoned)
        return false;
    // The question may open a modal dialog with its own event loop, so it runs without the lock.
    QMetaObject::invokeMethod(
        m_gui,
        [self = shared_from_this(), pending, question = std::move(question)] {
            const bool answer = question();
            QMutexLocker done(&self->m_mutex);
            pending->answer = answer;
            pending->done = true;
            self->m_answered.wakeAll();
        },
        Qt::QueuedConnection);
    while (!pending->done && !m_abandoned)
        m_answered.wait(&m_mutex);
    return pending->done && pending->answer;
}

void UpdateLink::progress(const QByteArray& name, qint64 received, qint64 total)
{
    QMutexLocker lock(&m_mutex);
    if (m_abandoned || !m_progress)
        return;
    QMetaObject::invokeMethod(
        m_gui, [self = shared_from_this(), name, received, total] { self->m_progress(name, received, total); },
        Qt::QueuedConnection);
}

bool UpdateLink::runLoop(QEventLoop& loop)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_abandoned)
            return false;
        // A stop asked for before the loop was known had no loop to end.
        if (m_stop)
            return true;
        m_loop = &loop;
    }
    loop.exec();
    QMutexLocker lock(&m_mutex);
    m_loop = nullptr;
    return !m_abandoned;
}

void UpdateLink::setResult(UpdateResult result)
{
    QMutexLocker lock(&m_mutex);
    m_result = std::move(result);
}

} // namespace morva
