/*
 * Serves canned HTTP replies to local test clients. Each accepted socket waits for a complete
 * request head, records its path and answers once: from files, or not at all for held paths, or
 * with a cut-short body for partial ones.
 */
#include "support/http_test_server.h"

#include <QTcpSocket>

namespace morva::test {

HttpTestServer::HttpTestServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpTestServer::onConnection);
}

bool HttpTestServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QByteArray HttpTestServer::baseUrl() const
{
    return "http://127.0.0.1:" + QByteArray::number(port());
}

void HttpTestServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Parented to the server, so a socket still open is freed along with it; deleteLater frees
        // it sooner on disconnect.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (socket->property("answered").toBool())
                return;
            // Peeked rather than read, so a head split across packets builds up until the blank
            // line arrives. "GET /update.dat HTTP/1.0" gives the path "/update.dat".
            const QByteArray head = socket->peek(64 * 1024);
            if (!head.contains("\r\n\r\n"))
                return;
            socket->setProperty("answered", true);
            const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
            const QByteArray path = requestLine.value(1);
            requests.append(path);
            if (held.contains(path))
                return;
            const auto it = files.constFind(path);
            const QByteArray body = it == files.constEnd() ? QByteArray("not here") : *it;
            const QByteArray status = it == files.constEnd() ? "404 Not Found" : "200 OK";
            const QByteArray headers =
                "HTTP/1.0 " + status +
                "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\n\r\n";
            if (partial.contains(path)) {
                // Content-Length still states the full size: with a 100-byte body and partial 10,
                // the client gets 10 bytes and waits for 90 that never come.
                socket->write(headers + body.left(partial.value(path)));
                return;
            }
            socket->write(headers + body);
            socket->disconnectFromHost();
        });
    }
}

} // namespace morva::test
