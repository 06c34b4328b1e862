#pragma once

#include "web/connection_guard.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>

#include <optional>

namespace morva {

// The console's listening socket. It makes each connection's socket itself (TLS when configured,
// started here so the bounds apply the same), puts a ConnectionGuard on it before the HTTP server
// takes it, and keeps the number of open connections bounded: past it a connection gets a 503 and is
// closed.
class WebListener final : public QTcpServer {
    Q_OBJECT
public:
    WebListener(QObject* httpServer, ConnectionGuard::Limits limits, ConnectionGuard::Upgrade upgrade,
                QObject* parent = nullptr);

    void setTls(std::optional<QSslConfiguration> tls) { m_tls = std::move(tls); }
    bool tls() const { return m_tls.has_value(); }
    void setMaxConnections(int n) { m_maxConnections = n; }
    int openConnections() const { return m_open; }
    // Ends every connection it made and still holds (stopping).
    void closeAll();
    // A connection that has left the HTTP server for another owner (a WebSocket).
    void release(QTcpSocket* socket);

    static constexpr int DefaultMaxConnections = 256;

protected:
    void incomingConnection(qintptr handle) override;

private:
    QTcpSocket* makeSocket(qintptr handle);

    QObject* m_http;
    ConnectionGuard::Limits m_limits;
    ConnectionGuard::Upgrade m_upgrade;
    std::optional<QSslConfiguration> m_tls;
    int m_maxConnections = DefaultMaxConnections;
    int m_open = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
};

} // namespace morva
