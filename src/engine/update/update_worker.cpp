#include "update/update_worker.h"

#include "config/atomic_write.h"
#include "config/log_categories.h"
#include "update/update_link.h"
#include "update/update_signature.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace morva {

UpdateWorker::UpdateWorker(Job job, std::shared_ptr<UpdateLink> link)
    : m_job(std::move(job))
    , m_link(std::move(link))
{
}

UpdateWorker::~UpdateWorker() = default;

UpdateResult UpdateWorker::run()
{
    UpdateResult result;
    if (m_link->stopRequested()) {
        result.stopped = true;
        return result;
    }
    // Without a server and a key there is nothing to check against: end quietly.
    if (m_job.listUrl.isEmpty() || m_job.publicKey.isEmpty())
        return result;
    m_network = std::make_unique<QNetworkAccessManager>();

    const auto list = download(m_job.listUrl, "update.dat", ListLimit);
    if (!list) {
        result.failed = true;
        return result;
    }
    // Every file is fetched and checked before any is put in place: a refused one leaves the
    // program's folder exactly as it was.
    QList<Fetched> fetched;
    for (const UpdateListEntry& entry : parseUpdateList(*list)) {
        if (m_link->stopRequested()) {
            result.stopped = true;
            break;
        }
        if (isUpToDate(m_job.ownVersion, entry.version)) {
            result.upToDate = true;
            break;
        }
        if (!result.accepted) {
            if (!m_job.askToDownload || !m_link->ask(m_job.askToDownload))
                break;
            result.accepted = true;
        }
        const auto file = fetch(entry, result);
        if (!file) {
            result.failed = true;
            return result;
        }
        fetched.append(*file);
    }
    if (m_link->abandoned())
        return result;
    for (const Fetched& file : fetched) {
        if (!install(file.fileName, file.bytes, result)) {
            result.failed = true;
            break;
        }
    }
    return result;
}

std::optional<QByteArray> UpdateWorker::download(const QByteArray& url, const QByteArray& name, qint64 limit)
{
    const QUrl address = QUrl::fromEncoded(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("http"))
        return std::nullopt;
    QNetworkRequest request(address);
    request.setTransferTimeout(m_job.transferTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(m_network->get(request));

    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [this, &reply, name, limit](qint64 received, qint64 total) {
                         if (received > limit || total > limit)
                             reply->abort();
                         else
                             m_link->progress(name, received, total);
                     });
    if (!reply->isFinished() && !m_link->runLoop(loop)) {
        reply->abort();
        return std::nullopt;
    }
    if (reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        qCInfo(lcUpdate) << url << reply->errorString()
                         << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return std::nullopt;
    }
    QByteArray body = reply->readAll();
    if (body.size() > limit)
        return std::nullopt;
    return body;
}

std::optional<UpdateWorker::Fetched> UpdateWorker::fetch(const UpdateListEntry& entry, UpdateResult& result)
{
    const auto bytes = download(entry.url, entry.fileName, FileLimit);
    if (!bytes)
        return std::nullopt;
    const auto signature = download(entry.url + ".sig", entry.fileName + ".sig", UpdateSignature::SignatureBytes);
    if (!signature)
        return std::nullopt;
    // A file not signed with our key for exactly this name and version never touches the disk.
    if (!UpdateSignature::verify(*bytes, entry.fileName, entry.version, *signature, m_job.publicKey)) {
        result.refused = QString::fromLocal8Bit(entry.fileName);
        return std::nullopt;
    }
    return Fetched{QString::fromLocal8Bit(entry.fileName), *bytes};
}

bool UpdateWorker::install(const QString& fileName, const QByteArray& bytes, UpdateResult& result)
{
    const QFileInfo executable(m_job.executablePath);
    const QString target = executable.absoluteDir().filePath(fileName);
    if (fileName != executable.fileName()) {
        if (!WriteFileAtomically(target, bytes))
            return false;
        result.installed.append(fileName);
        return true;
    }

    // The running executable cannot be overwritten everywhere, but it can be moved aside.
    const QString old = target + QStringLiteral("_old");
    QFile::remove(old);
    if (!QFile::rename(target, old))
        return false;
    if (!WriteFileAtomically(target, bytes)) {
        // Never leave the program without its executable.
        QFile::rename(old, target);
        return false;
    }
    QFile::setPermissions(target, QFile::permissions(old));
    result.installed.append(fileName);
    result.restartNeeded = true;
    return true;
}

} // namespace morva
