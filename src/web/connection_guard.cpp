#include "web/connection_guard.h"

#include "web/web_headers.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace morva {

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, QObject* httpServer, const Limits& limits, Attach attach,
                                 Upgrade upgrade)
    : QObject(socket)
    , m_socket(socket)
    , m_http(httpServer)
    , m_limits(limits)
    , m_attach(std::move(attach))
    , m_upgrade(std::move(upgrade))
{
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
    // Until the HTTP server has it, a socket closed by its peer is the guard's to delete.
    connect(socket, &QAbstractSocket::disconnected, this, [this] {
        if (!m_attached)
            m_socket->deleteLater();
    });
    auto wrote = [this] {
        if (!m_done)
            m_idle.start();
    };
    connect(socket, &QTcpSocket::bytesWritten, this, wrote);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, wrote);
    m_idle.setSingleShot(true);
    m_idle.setInterval(m_limits.idleMs);
    // Also when the HTTP server has dropped every connection of the socket after a parse error.
    connect(&m_idle, &QTimer::timeout, this, [this] {
        m_socket->abort();
        m_socket->deleteLater();
    });
    m_idle.start();
}

void ConnectionGuard::onReadyRead()
{
    if (m_done || m_replaying)
        return;
    m_idle.start();
    const QByteArray available = m_socket->peek(m_socket->bytesAvailable());
    if (m_attached) {
        // The HTTP server reads everything available after this slot: what is available now is new.
        feed(available);
        return;
    }
    // Nobody reads before the HTTP server has the socket: only what came since the last look is new.
    const QByteArray fresh = available.mid(m_peeked);
    m_peeked = available.size();
    if (!feed(fresh) || !m_requestSeen)
        return;
    m_attached = true;
    m_attach(m_socket);
    // Its reading is connected after the guard's: it reads what has arrived so far now.
    m_replaying = true;
    Q_EMIT m_socket->readyRead();
    m_replaying = false;
}

bool ConnectionGuard::feed(const QByteArray& data)
{
    qsizetype at = 0;
    while (at < data.size()) {
        if (m_bodyLeft >= 0) {
            const qint64 n = std::min<qint64>(m_bodyLeft, data.size() - at);
            at += n;
            m_bodyLeft -= n;
            if (m_bodyLeft == 0)
                m_bodyLeft = -1;
            continue;
        }
        const qsizetype before = m_head.size();
        const qsizetype room = m_limits.headerBytes + 4 - before;
        m_head += data.mid(at, std::min<qsizetype>(room, data.size() - at));
        const qsizetype end = m_head.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
        if (end < 0) {
            if (m_head.size() > m_limits.headerBytes) {
                refuse(431, "the request's header block is larger than " +
                                QByteArray::number(m_limits.headerBytes / 1024) + " KiB");
                return false;
            }
            return true;
        }
        at += end + 4 - before;
        m_head.truncate(end);
        if (!headerDone())
            return false;
        m_head.clear();
    }
    return true;
}

bool ConnectionGuard::headerDone()
{
    if (m_head.size() > m_limits.headerBytes) {
        refuse(431,
               "the request's header block is larger than " + QByteArray::number(m_limits.headerBytes / 1024) + " KiB");
        return false;
    }
    const std::optional<HttpHead> head = HttpHead::parse(m_head);
    if (!head) {
        refuse(400, "malformed request");
        return false;
    }
    if (head->method == "CONNECT") {
        refuse(405, "method not allowed");
        return false;
    }
    if (head->has("transfer-encoding")) {
        refuse(411, "a request body needs a Content-Length");
        return false;
    }
    qint64 length = 0;
    if (head->has("content-length")) {
        bool ok = false;
        const QByteArray text = head->value("content-length");
        length = text.toLongLong(&ok);
        if (!ok || length < 0 || text.startsWith('+')) {
            refuse(400, "bad Content-Length");
            return false;
        }
        if (length > m_limits.bodyBytes) {
            refuse(413, "the request body is larger than " + QByteArray::number(m_limits.bodyBytes / 1024) + " KiB");
            return false;
        }
    }
    if (head->has("upgrade")) {
        // Every upgrade is decided here, so the HTTP server's own upgrade path never runs.
        if (length > 0) {
            refuse(400, "an upgrade request has no body");
            return false;
        }
        detach();
        // Back to the start of this request, for the WebSocket server to read the handshake itself
        // (when the HTTP server has had the socket for earlier requests).
        if (m_socket->isTransactionStarted())
            m_socket->rollbackTransaction();
        m_upgrade(*this, m_socket, *head);
        return false;
    }
    m_bodyLeft = length > 0 ? length : -1;
    m_requestSeen = true;
    return true;
}

void ConnectionGuard::detach()
{
    m_done = true;
    m_idle.stop();
    // Only its reading: the HTTP server's own clean-up (the request it keeps per socket, deleted
    // with the socket; the socket deleted once disconnected) stays.
    QObject::disconnect(m_socket, &QTcpSocket::readyRead, m_http, nullptr);
    QObject::disconnect(m_socket, nullptr, this, nullptr);
}

void ConnectionGuard::handOver()
{
    // The new owner deletes the socket: the HTTP server's "delete once disconnected" goes, whatever
    // object it was connected with.
    QObject::disconnect(m_socket, &QAbstractSocket::disconnected, m_http, nullptr);
    QObject::disconnect(m_socket, &QAbstractSocket::disconnected, m_socket, nullptr);
}

void ConnectionGuard::refuse(int status, const QByteArray& error)
{
    detach();
    connect(m_socket, &QAbstractSocket::disconnected, m_socket, &QObject::deleteLater);
    m_socket->write(closingResponse(status, error));
    m_socket->disconnectFromHost();
    // A peer that never reads its answer is cut off after the idle time all the same.
    m_idle.start();
}

} // namespace morva
