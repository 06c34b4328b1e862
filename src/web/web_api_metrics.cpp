// GET /metrics: Prometheus' scrape of the engine's figures. Served only when [WEB] Metrics is on; to
// a caller on this machine as it is, to others only with "Authorization: Bearer <MetricsToken>".
#include "web/web_api.h"

#include "web/live_feed.h"
#include "web/metrics_text.h"
#include "web/session_store.h"

#include "root/engine_metrics.h"

#include <QHttpServerRequest>

namespace morva {

// Loopback is served even when a token is set. From elsewhere, having no token configured is a
// 403, and a missing or wrong bearer is a 401.
int WebApi::metricsRefusal(bool loopback, const QByteArray& token, const QByteArray& authorization)
{
    if (loopback)
        return 0;
    if (token.isEmpty())
        return 403;
    // The seven-character "Bearer " prefix is cut off and surrounding spaces are trimmed, so
    // "Bearer abc " is compared as "abc".
    if (!authorization.startsWith("Bearer ") || !SessionStore::sameSecret(authorization.mid(7).trimmed(), token))
        return 401;
    return 0;
}

void WebApi::metrics(const QHttpServerRequest& request, const ReplyPtr& reply)
{
    // With metrics off, the path answers as if it did not exist.
    if (!m_config.Metrics)
        return reply->send(404, "text/plain; charset=utf-8", "not found\n");
    const auto method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head)
        return reply->error(405, QStringLiteral("method not allowed"), {{"Allow", "GET, HEAD"}});
    // Any refusal other than 0 or 403 ends in the 401 branch, which names the bearer scheme.
    switch (
        metricsRefusal(request.remoteAddress().isLoopback(), m_config.MetricsToken, request.value("authorization"))) {
    case 0:
        break;
    case 403:
        return reply->error(403, QStringLiteral("the metrics are served to this machine only (no MetricsToken)"));
    default:
        return reply->error(401, QStringLiteral("the metrics need the bearer token"),
                            {{"WWW-Authenticate", "Bearer realm=\"morva metrics\""}});
    }
    MetricsSnapshot snapshot = CollectMetrics(m_engine);
    // Without a live feed, the web client count is 0.
    snapshot.webClients = m_feed ? m_feed->clientCount() : 0;
    const QByteArray body = metrics_text::render(snapshot);
    // HEAD gets the same status and content type as GET, with an empty body.
    reply->send(200, metrics_text::ContentType, method == QHttpServerRequest::Method::Head ? QByteArray() : body);
}

} // namespace morva
