#include "update/update_worker.h"

#include "config/log_categories.h"
#include "update/update_link.h"
#include "update/update_signature.h"
#include "update/update_staging.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QUrl>

namespace morva {

namespace {

// What of a download may wait in memory at once: each piece goes to its file as it arrives.
constexpr qint64 ReadBuffer = 256 * 1024;

int httpStatus(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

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

    Outcome outcome = Outcome::Done;
    const auto list = downloadBytes(m_job.listUrl, "update.dat", ListLimit, outcome);
    if (!list) {
        if (outcome == Outcome::Stopped)
            result.stopped = true;
        else
            result.failed = true;
        return result;
    }

    // What the list offers: its lines up to the first one that is not newer than ours as text. A
    // genuinely signed older release can still pass that test ("v1.2.7.9" after "v1.2.7.14"): it
    // ends the list as well, and is never installed.
    QList<UpdateListEntry> offered;
    QSet<QString> names;
    for (UpdateListEntry& entry : parseUpdateList(*list)) {
        if (isUpToDate(m_job.ownVersion, entry.version)) {
            result.upToDate = true;
            break;
        }
        if (isOlderRelease(m_job.ownVersion, entry.version)) {
            result.upToDate = true;
            result.olderVersion = entry.version;
            break;
        }
        // One name twice would install one file over the other; letter case aside, as a folder
        // may ignore it.
        const QString name = QString::fromLocal8Bit(entry.fileName);
        if (names.contains(name.toCaseFolded())) {
            result.duplicate = name;
            return result;
        }
        names.insert(name.toCaseFolded());
        offered.append(std::move(entry));
    }
    if (offered.isEmpty())
        return result;
    if (m_link->stopRequested()) {
        result.stopped = true;
        return result;
    }
    if (!m_job.askToDownload || !m_link->ask(m_job.askToDownload))
        return result;
    result.accepted = true;

    const QFileInfo executable(m_job.executablePath);
    UpdateStaging staging(executable.absolutePath());
    staging.removeLeftovers();
    for (const UpdateListEntry& entry : std::as_const(offered)) {
        const Outcome fetched = m_link->stopRequested() ? Outcome::Stopped : fetch(entry, staging, result);
        if (fetched == Outcome::Stopped) {
            result.stopped = true;
            return result;
        }
        if (fetched != Outcome::Done) {
            result.failed = true;
            return result;
        }
    }
    // A stop that came with the last bytes installs nothing either.
    if (m_link->stopRequested()) {
        result.stopped = true;
        return result;
    }
    UpdateStaging::Installed done;
    if (!staging.install(executable.fileName(), done))
        result.failed = true;
    result.installed = done.names;
    result.restartNeeded = done.executableReplaced;
    return result;
}

UpdateWorker::Outcome UpdateWorker::download(const QByteArray& url, const QByteArray& name, qint64 limit,
                                             const Sink& sink)
{
    const QUrl address = QUrl::fromEncoded(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("http"))
        return Outcome::Failed;
    QNetworkRequest request(address);
    request.setTransferTimeout(m_job.transferTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    reply->setReadBufferSize(ReadBuffer);

    QEventLoop loop;
    Outcome outcome = Outcome::Done;
    qint64 received = 0;
    const auto end = [&](Outcome why) {
        if (outcome == Outcome::Done)
            outcome = why;
        reply->abort();
    };
    const auto take = [&] {
        if (outcome != Outcome::Done)
            return;
        // An error answer is not read; Qt is about to report its error, so no abort here (it would
        // report a second one), and the reply ends when it goes away.
        if (httpStatus(*reply) != 200) {
            qCInfo(lcUpdate) << url << "HTTP status" << httpStatus(*reply);
            outcome = Outcome::Failed;
            loop.quit();
            return;
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(std::min(reply->bytesAvailable(), ReadBuffer));
            if (received + piece.size() > limit)
                return end(Outcome::TooLarge);
            if (!sink(piece))
                return end(Outcome::Failed);
            received += piece.size();
        }
    };

    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 got, qint64 total) {
        if (total > limit)
            end(Outcome::TooLarge);
        else if (outcome == Outcome::Done)
            m_link->progress(name, got, total);
    });
    if (!reply->isFinished())
        m_link->runLoop(loop);
    if (m_link->stopRequested()) {
        reply->abort();
        return Outcome::Stopped;
    }
    if (outcome != Outcome::Done)
        return outcome;
    if (reply->error() != QNetworkReply::NoError || httpStatus(*reply) != 200) {
        qCInfo(lcUpdate) << url << reply->errorString() << httpStatus(*reply);
        return Outcome::Failed;
    }
    take();
    return outcome;
}

std::optional<QByteArray> UpdateWorker::downloadBytes(const QByteArray& url, const QByteArray& name, qint64 limit,
                                                      Outcome& outcome)
{
    QByteArray body;
    outcome = download(url, name, limit, [&body](QByteArrayView piece) {
        body.append(piece);
        return true;
    });
    if (outcome != Outcome::Done)
        return std::nullopt;
    return body;
}

UpdateWorker::Outcome UpdateWorker::fetch(const UpdateListEntry& entry, UpdateStaging& staging, UpdateResult& result)
{
    const QString name = QString::fromLocal8Bit(entry.fileName);
    if (!staging.begin(name))
        return Outcome::Failed;
    // The signature is checked over the bytes as they go to the disk, so the file is never read back
    // nor held whole.
    UpdateSignature::Verifier verifier(entry.fileName, entry.version);
    const qint64 limit = std::min(m_job.fileLimit, m_job.totalLimit - staging.totalBytes());
    const Outcome got = download(entry.url, entry.fileName, limit, [&](QByteArrayView piece) {
        verifier.add(piece);
        return staging.write(piece);
    });
    if (got != Outcome::Done) {
        staging.discard();
        if (got == Outcome::TooLarge)
            result.tooLarge = name;
        return got;
    }
    Outcome signatureGot = Outcome::Done;
    const auto signature =
        downloadBytes(entry.url + ".sig", entry.fileName + ".sig", UpdateSignature::SignatureBytes, signatureGot);
    if (!signature) {
        staging.discard();
        return signatureGot == Outcome::Stopped ? Outcome::Stopped : Outcome::Failed;
    }
    // A file not signed with our key for exactly this name and version is never installed.
    if (!verifier.finish(*signature, m_job.publicKey)) {
        staging.discard();
        result.refused = name;
        return Outcome::Failed;
    }
    return staging.end() ? Outcome::Done : Outcome::Failed;
}

} // namespace morva
