#include "web/web_listener.h"

#include "web/web_headers.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace morva {

WebListener::WebListener(QObject* httpServer, ConnectionGuard::Limits limits, ConnectionGuard::Upgrade upgrade,
                         QObject* parent)
    : QTcpServer(parent)
    , m_http(httpServer)
    , m_limits(limits)
    , m_upgrade(std::move(upgrade))
{
}

QTcpSocket* WebListener::makeSocket(qintptr handle)
{
    QTcpSocket* socket = nullptr;
    if (m_tls) {
        auto* ssl = new QSslSocket;
        ssl->setSslConfiguration(*m_tls);
        socket = ssl;
    } else {
        socket = new QTcpSocket;
    }
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return nullptr;
    }
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
        // A failed handshake ends the connection; nothing of it reaches the HTTP server.
        connect(ssl, &QSslSocket::sslErrors, ssl, [ssl] { ssl->abort(); });
        connect(ssl, &QAbstractSocket::errorOccurred, ssl, [ssl](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::SslHandshakeFailedError)
                ssl->abort();
        });
        ssl->startServerEncryption();
    }
    return socket;
}

void WebListener::incomingConnection(qintptr handle)
{
    QTcpSocket* socket = makeSocket(handle);
    if (!socket)
        return;
    if (m_open >= m_maxConnections) {
        // Not handed to the HTTP server: the answer, then closed; a peer that does not read it is cut
        // off soon.
        socket->setParent(this);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(closingResponse(503, "too many open connections"));
        socket->disconnectFromHost();
        QTimer::singleShot(5000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        return;
    }
    ++m_open;
    // The guard lives as long as the socket, whoever ends up holding it (the HTTP server, the
    // WebSocket server), and the count follows the socket, not its signals.
    auto* guard = new ConnectionGuard(
        socket, m_http, m_limits, [this](QTcpSocket* s) { addPendingConnection(s); }, m_upgrade);
    connect(guard, &QObject::destroyed, this, [this] { --m_open; });
    if (m_sockets.size() > 2 * m_open + 16)
        m_sockets.removeIf([](const QPointer<QTcpSocket>& s) { return s.isNull(); });
    m_sockets.append(socket);
}

void WebListener::closeAll()
{
    // Deleted now: no event loop may run after the console stops (closing, a test's end).
    for (const QPointer<QTcpSocket>& socket : std::exchange(m_sockets, {}))
        delete socket.data();
}

void WebListener::release(QTcpSocket* socket)
{
    m_sockets.removeIf([socket](const QPointer<QTcpSocket>& s) { return s == socket; });
}

} // namespace morva
