#pragma once

#include "web/web_headers.h"

#include <QHttpServerResponder>
#include <QJsonValue>
#include <QPointer>
#include <QTcpSocket>

#include <memory>

namespace morva {

// One request's answer, which may be written later (a login's password check, a history query): it
// keeps the responder and knows whether the connection is still there. Every answer carries the
// security headers; one under /api also "Cache-Control: no-store".
class WebReply final {
public:
    WebReply(QHttpServerResponder&& responder, QTcpSocket* socket, bool api);

    void send(int status, const QByteArray& contentType, const QByteArray& body, const HeaderList& extra = {});
    void json(int status, const QJsonValue& body, const HeaderList& extra = {});
    // {"error": text}
    void error(int status, const QString& text, const HeaderList& extra = {});

    bool sent() const { return m_sent; }
    // The connection is still open (a later answer goes nowhere otherwise).
    bool alive() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    QTcpSocket* socket() const { return m_socket; }

private:
    QHttpServerResponder m_responder;
    QPointer<QTcpSocket> m_socket;
    bool m_api;
    bool m_sent = false;
};

// Shared so that an answer can wait in a callback.
using ReplyPtr = std::shared_ptr<WebReply>;

} // namespace morva
