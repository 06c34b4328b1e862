/*
 * Answers the console's HTTP requests. Paths under /api, and /metrics, go to the API callback with
 * a shared WebReply it may fill in later. Every other path is served from the built-in :/web
 * resources, for GET and HEAD only. pageResource turns a request path into a resource name once it
 * has checked that the path is one plain file name, and contentType picks the MIME type by suffix.
 * Requests the base server cannot route get a plain 404.
 */
#include "web/web_server.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QRegularExpression>

namespace morva {

WebServer::WebServer(Api api, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_api(std::move(api))
{
}

QString WebServer::pageResource(const QString& path)
{
    // One slash, then a single name of letters, digits, dots, underscores and hyphens that does
    // not start with a dot; /a/b and /.hidden give no resource.
    static const QRegularExpression plain(QStringLiteral("^/[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    const QString name = path == QLatin1String("/") ? QStringLiteral("/index.html") : path;
    // ".." is refused even inside a name such as /a..b, which the pattern alone would accept.
    if (!plain.match(name).hasMatch() || name.contains(QLatin1String("..")))
        return QString();
    const QString resource = QStringLiteral(":/web") + name;
    return QFile::exists(resource) ? resource : QString();
}

QByteArray WebServer::contentType(const QString& resource)
{
    static const QList<QPair<QString, QByteArray>> types{
        {QStringLiteral(".html"), "text/html; charset=utf-8"},
        {QStringLiteral(".js"), "text/javascript; charset=utf-8"},
        {QStringLiteral(".css"), "text/css; charset=utf-8"},
        {QStringLiteral(".json"), "application/json"},
        {QStringLiteral(".webmanifest"), "application/manifest+json"},
        {QStringLiteral(".svg"), "image/svg+xml"},
        {QStringLiteral(".png"), "image/png"},
        {QStringLiteral(".ico"), "image/x-icon"},
        {QStringLiteral(".txt"), "text/plain; charset=utf-8"},
    };
    // The first matching suffix wins: app.js gives text/javascript, and an unknown suffix falls
    // through to octet-stream.
    for (const auto& t : types)
        if (resource.endsWith(t.first))
            return t.second;
    return "application/octet-stream";
}

bool WebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    // The metrics are the API's to answer too: it knows who may read them.
    const bool api =
        path == QLatin1String("/api") || path.startsWith(QLatin1String("/api/")) || path == QLatin1String("/metrics");
    auto reply = std::make_shared<WebReply>(makeResponder(request, socket), socket, api);
    if (api) {
        m_api(request, reply);
        // True tells the base server the request is handled, even though the API may write its
        // answer later through the reply.
        return true;
    }
    const auto method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        reply->error(405, QStringLiteral("method not allowed"), {{"Allow", "GET, HEAD"}});
        return true;
    }
    const QString resource = pageResource(path);
    QFile file(resource);
    // A path that is not allowed and a resource that cannot be opened give the same 404.
    if (resource.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        reply->send(404, "text/plain; charset=utf-8", "not found\n");
        return true;
    }
    const QByteArray body = file.readAll();
    if (method == QHttpServerRequest::Method::Head)
        reply->send(200, contentType(resource), QByteArray());
    else
        reply->send(200, contentType(resource), body);
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    WebReply(makeResponder(request, socket), socket, false).send(404, "text/plain; charset=utf-8", "not found\n");
}

} // namespace morva
