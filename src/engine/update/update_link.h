#pragma once

#include "update/update_result.h"

#include <QByteArray>
#include <QMutex>
#include <QPointer>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class QEventLoop;
class QObject;

namespace morva {

// What the update worker and the GUI thread share. The worker asks its questions through here and
// waits for the answers without ever holding up the GUI thread; the GUI thread can ask it to stop
// (a download in progress ends at once, and nothing is installed), or abandon it (the owner is going
// away), which also stops it.
class UpdateLink final : public std::enable_shared_from_this<UpdateLink> {
public:
    using Progress = std::function<void(const QByteArray& name, qint64 received, qint64 total)>;

    // gui: the object whose thread answers questions and hears progress; it must outlive the worker.
    UpdateLink(QObject* gui, Progress progress);

    // --- GUI thread ---
    void requestStop();
    void abandon();
    UpdateResult result() const;

    // --- worker thread ---
    bool stopRequested() const { return m_stop; }
    bool abandoned() const;
    // Runs the question on the GUI thread and waits for its answer; false once abandoned.
    bool ask(std::function<bool()> question);
    void progress(const QByteArray& name, qint64 received, qint64 total);
    // Runs the loop until it quits, or the worker is asked to stop or abandoned; false when abandoned.
    bool runLoop(QEventLoop& loop);
    void setResult(UpdateResult result);

private:
    QObject* m_gui;
    Progress m_progress;
    std::atomic_bool m_stop = false;
    mutable QMutex m_mutex;
    QWaitCondition m_answered;
    bool m_abandoned = false;
    QEventLoop* m_loop = nullptr;
    UpdateResult m_result;
};

} // namespace morva
