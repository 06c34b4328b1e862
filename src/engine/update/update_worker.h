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

// One update check, run on the worker thread from start to end: the list, the question, and each
// newer file downloaded, checked against its signature and put in place.
class UpdateWorker final {
public:
    struct Job {
        QByteArray listUrl;     // the update server's "/update.dat"
        QByteArray publicKey;   // 32 bytes; empty: the check ends at once
        QByteArray ownVersion;  // "v1.2.7.14"
        QString executablePath; // the running executable; its folder receives the files
        int transferTimeoutMs = 30000;
        // Asks the user whether to download; runs on the GUI thread while the worker waits.
        std::function<bool()> askToDownload;
    };

    static constexpr qint64 ListLimit = 1 << 20;
    static constexpr qint64 FileLimit = qint64(256) << 20;

    UpdateWorker(Job job, std::shared_ptr<UpdateLink> link);
    ~UpdateWorker();

    UpdateResult run();

private:
    Job m_job;
    std::shared_ptr<UpdateLink> m_link;
    std::unique_ptr<QNetworkAccessManager> m_network;

    struct Fetched {
        QString fileName;
        QByteArray bytes;
    };
    std::optional<QByteArray> download(const QByteArray& url, const QByteArray& name, qint64 limit);
    std::optional<Fetched> fetch(const UpdateListEntry& entry, UpdateResult& result);
    bool install(const QString& fileName, const QByteArray& bytes, UpdateResult& result);
};

} // namespace morva
