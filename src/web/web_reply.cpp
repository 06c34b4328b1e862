/*
 * Writes one HTTP answer through a stored responder, at most once and only while the socket is
 * connected. error builds a JSON object and passes it to json, and json passes it to send, which
 * writes the status, the security headers, the type and the length before the body.
 */
#include "web/web_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace morva {

WebReply::WebReply(QHttpServerResponder&& responder, QTcpSocket* socket, bool api)
    : m_responder(std::move(responder))
    , m_socket(socket)
    , m_api(api)
{
}

void WebReply::send(int status, const QByteArray& contentType, const QByteArray& body, const HeaderList& extra)
{
    // A second call, or one made after the peer has gone, writes nothing; in the second case
    // m_sent stays false.
    if (m_sent || !alive())
        return;
    m_sent = true;
    m_responder.writeStatusLine(QHttpServerResponder::StatusCode(status));
    for (const auto& h : securityHeaders(m_api) + extra)
        m_responder.writeHeader(h.first, h.second);
    m_responder.writeHeader("Content-Type", contentType);
    m_responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    m_responder.writeBody(body);
}

void WebReply::json(int status, const QJsonValue& body, const HeaderList& extra)
{
    // Any value that is not an array goes through toObject, so a scalar body becomes an empty
    // object.
    const QJsonDocument doc = body.isArray() ? QJsonDocument(body.toArray()) : QJsonDocument(body.toObject());
    send(status, "application/json", doc.toJson(QJsonDocument::Compact), extra);
}

void WebReply::error(int status, const QString& text, const HeaderList& extra)
{
    json(status, QJsonObject{{"error", text}}, extra);
}

} // namespace morva
