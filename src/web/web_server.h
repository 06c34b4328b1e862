#pragma once

#include <QAbstractHttpServer>

#include <functional>

#include "web/web_reply.h"

namespace morva {

// The HTTP side of the console: static pages from the resources under ":/web/" and the /api calls
// and GET /metrics, which go to `api` with a reply that may be written later. Every answer carries the security
// headers.
class WebServer final : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Api = std::function<void(const QHttpServerRequest& request, const ReplyPtr& reply)>;
    explicit WebServer(Api api, QObject* parent = nullptr);

    // The resource of a page's path, or empty ("/" is index.html; only plain file names).
    static QString pageResource(const QString& path);
    static QByteArray contentType(const QString& resource);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Api m_api;
};

} // namespace morva
