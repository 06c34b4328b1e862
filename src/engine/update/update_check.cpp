/*
 * Runs one update check at a time on its own thread and reports the result through the Prompter
 * and signals. start() builds a job from the configuration and launches an UpdateWorker on a new
 * QThread. A shared UpdateLink carries progress back as signals, holds the worker's result, and
 * passes stop and abandon requests to it. When the thread finishes, onWorkerEnded collects the
 * result and complete() shows it; m_running stays true until complete() is done, which blocks any
 * overlapping start.
 */
#include "update/update_check.h"

#include "config/config_global.h"
#include "core/prompter.h"
#include "core/timers.h"
#include "update/update_link.h"
#include "update/update_signature.h"
#include "update/update_worker.h"

#include <QProcess>
#include <QThread>

namespace morva {

namespace {

QByteArray listUrl(QByteArray server)
{
    server = server.trimmed();
    // Example: " x/dir// " becomes "x/dir/update.dat"; blank text gives an empty URL.
    while (server.endsWith('/'))
        server.chop(1);
    return server.isEmpty() ? QByteArray() : server + "/update.dat";
}

// "512 MB"; a bound below one megabyte (only tests set one) in bytes.
QByteArray megabytes(qint64 bytes)
{
    // Example: 536870912 bytes prints as "512 MB", while 1000 bytes prints as "1000 bytes".
    if (bytes % (1 << 20) == 0)
        return QByteArray::number(bytes >> 20) + " MB";
    return QByteArray::number(bytes) + " bytes";
}

} // namespace

UpdateCheck::UpdateCheck(TConfigGlobal& config, Clock& clock, Prompter& prompter, QString executablePath,
                         QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_clock(clock)
    , m_prompter(prompter)
    , m_executablePath(std::move(executablePath))
    , m_fileLimit(UpdateWorker::FileLimit)
    , m_totalLimit(UpdateWorker::TotalLimit)
{
}

UpdateCheck::~UpdateCheck()
{
    // The link is abandoned before waiting, and the wait blocks until the worker has returned, so
    // the thread never outlives this object.
    if (m_link)
        m_link->abandon();
    if (m_thread)
        m_thread->wait();
}

void UpdateCheck::start()
{
    if (m_running) {
        m_prompter.message(Prompter::Kind::Information, "Update in process! Please wait ;)");
        return;
    }

    UpdateWorker::Job job;
    job.listUrl = listUrl(m_config.UpdateServer);
    // A key that does not decode is passed on as an empty key.
    job.publicKey = UpdateSignature::decodeKey(m_config.UpdateKey).value_or(QByteArray());
    job.ownVersion = OwnVersion;
    job.executablePath = m_executablePath;
    job.transferTimeoutMs = m_transferTimeoutMs;
    job.fileLimit = m_fileLimit;
    job.totalLimit = m_totalLimit;
    Prompter& prompter = m_prompter;
    job.askToDownload = [&prompter] {
        return prompter.yesNo("New Version of MORVA available! Do you wish to download updates?",
                              "New version of MORVA");
    };

    // The progress callback emits this object's progress signal.
    auto link = std::make_shared<UpdateLink>(this, [this](const QByteArray& name, qint64 received, qint64 total) {
        Q_EMIT progress(name, received, total);
    });
    std::unique_ptr<QThread> thread(QThread::create([job = std::move(job), link] {
        UpdateWorker worker(job, link);
        link->setResult(worker.run());
    }));
    // finished is emitted from the new thread, so onWorkerEnded runs later through this object's
    // event loop.
    connect(thread.get(), &QThread::finished, this, &UpdateCheck::onWorkerEnded);
    thread->start();
    // The date of the last check is recorded even when the thread fails to start.
    m_config.LastUpdate = m_clock.now().date();
    // When the thread did not start, nothing is kept, m_running stays false, and the local thread
    // object is destroyed on return.
    if (!thread->isRunning() && !thread->isFinished()) {
        m_prompter.message(Prompter::Kind::Error, "Some error happened to the update thread!");
        return;
    }
    m_link = std::move(link);
    m_thread = std::move(thread);
    m_running = true;
}

void UpdateCheck::checkNow()
{
    QList<QByteArray> missing;
    // Both the server address and the key are required; if either is missing, one message lists
    // every missing setting.
    if (m_config.UpdateServer.trimmed().isEmpty())
        missing.append("\"UpdateServer\" (the address of the folder that holds update.dat)");
    if (m_config.UpdateKey.trimmed().isEmpty())
        missing.append("\"UpdateKey\" (the maintainers' public signing key, base64)");
    if (!missing.isEmpty()) {
        m_prompter.message(Prompter::Kind::Information,
                           "No update server is configured, so updates cannot be checked. Fill in " +
                               missing.join(" and ") + " in the [ADMIN] section of morva.ini.");
        return;
    }
    start();
}

void UpdateCheck::requestStop()
{
    if (m_link)
        m_link->requestStop();
}

bool UpdateCheck::startProgram(const QString& executablePath)
{
    return QProcess::startDetached(executablePath, {});
}

void UpdateCheck::onWorkerEnded()
{
    if (!m_thread)
        return;
    // Waits for the thread to end before resetting it deletes the thread, and reads the result
    // from the link before the link is released.
    m_thread->wait();
    const UpdateResult result = m_link->result();
    m_thread.reset();
    m_link.reset();
    complete(result);
}

void UpdateCheck::complete(const UpdateResult& result)
{
    // Still running while these are shown: a second start or a close is refused meanwhile.
    if (result.upToDate)
        m_prompter.message(Prompter::Kind::Information, "Your version is up-to-date.");
    if (!result.olderVersion.isEmpty())
        Q_EMIT note("Update: the update list offers " + result.olderVersion + ", an older release than this " +
                    OwnVersion + "; it is not installed.");
    QByteArray refusal;
    // Only one reason is reported, in this order: a bad signature, then a duplicate file, then a
    // file that is too large.
    if (!result.refused.isEmpty())
        refusal = "The update file " + result.refused.toLocal8Bit() +
                  " is not signed for the name and version in the update list. Nothing was installed.";
    else if (!result.duplicate.isEmpty())
        refusal = "The update list names the file " + result.duplicate.toLocal8Bit() +
                  " more than once. Nothing was installed.";
    else if (!result.tooLarge.isEmpty())
        refusal = "The update file " + result.tooLarge.toLocal8Bit() + " is too large: one file may hold " +
                  megabytes(m_fileLimit) + " and a whole update " + megabytes(m_totalLimit) +
                  ". Nothing was installed.";
    if (!refusal.isEmpty()) {
        m_prompter.message(Prompter::Kind::Error, refusal);
        m_running = false;
        Q_EMIT finished(result);
        return;
    }
    // finished is emitted after restartRequested, and only when the user accepts the restart.
    if (result.restartNeeded &&
        m_prompter.yesNo("Update finished, and MORVA needs a restart. Do you wish to restart now?", "Restart")) {
        m_running = false;
        Q_EMIT restartRequested(m_executablePath);
        Q_EMIT finished(result);
        return;
    }
    // A stop installs nothing, so there is nothing to restart for.
    if (result.accepted && !result.stopped)
        m_prompter.message(Prompter::Kind::Information,
                           "Update finished! If you wish, you can restart MORVA to make sure the changes apply.");
    m_running = false;
    Q_EMIT finished(result);
}

} // namespace morva
