#pragma once

#include "update/update_list.h"
#include "update/update_result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace morva {

class UpdateLink;
class UpdateStaging;

// One update check, run on the worker thread from start to end: the list, the question, and each
// newer file streamed to a staging file beside its place while its signature is checked; once every
// file has arrived and verified, all are put in place together. A stop, or any failure, installs
// nothing.
class UpdateWorker final {
public:
    static constexpr qint64 ListLimit = 1 << 20;
    // A release is the executable (tens of MB) and a few small files. The whole update waits in the
    // program's folder until it is complete, so its size is bounded too: 512 MB is many times any
    // release yet a space every disk that holds the program can spare for a moment.
    static constexpr qint64 FileLimit = qint64(256) << 20;
    static constexpr qint64 TotalLimit = qint64(512) << 20;

    struct Job {
        QByteArray listUrl;     // the update server's "/update.dat"
        QByteArray publicKey;   // 32 bytes; empty: the check ends at once
        QByteArray ownVersion;  // "v1.2.7.14"
        QString executablePath; // the running executable; its folder receives the files
        int transferTimeoutMs = 30000;
        qint64 fileLimit = FileLimit;   // bytes of one file
        qint64 totalLimit = TotalLimit; // bytes of every file of one update together
        // Asks the user whether to download; runs on the GUI thread while the worker waits.
        std::function<bool()> askToDownload;
    };

    UpdateWorker(Job job, std::shared_ptr<UpdateLink> link);
    ~UpdateWorker();

    UpdateResult run();

private:
    enum class Outcome { Done, Failed, TooLarge, Stopped };
    using Sink = std::function<bool(QByteArrayView piece)>;

    Job m_job;
    std::shared_ptr<UpdateLink> m_link;
    std::unique_ptr<QNetworkAccessManager> m_network;

    Outcome download(const QByteArray& url, const QByteArray& name, qint64 limit, const Sink& sink);
    std::optional<QByteArray> downloadBytes(const QByteArray& url, const QByteArray& name, qint64 limit,
                                            Outcome& outcome);
    Outcome fetch(const UpdateListEntry& entry, UpdateStaging& staging, UpdateResult& result);
};

} // namespace morva
