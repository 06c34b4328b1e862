#pragma once

#include "web/http_head.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace morva {

// Follows one connection's request stream ahead of the HTTP server, which has no bounds of its own:
// its readyRead slot is connected before the server's and only peeks. A header block past its bound,
// a body past its bound, a body without a length or a malformed request line takes the socket from the
// HTTP server, gets its HTTP error and the connection closes; nothing else happens. A WebSocket upgrade
// is handed to `upgrade` with the socket still unread, and the HTTP server never sees it. A connection
// without a byte either way for the idle time is closed.
class ConnectionGuard final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qsizetype headerBytes = 16 * 1024;
        qsizetype bodyBytes = 64 * 1024;
        int idleMs = 60 * 1000;
    };
    // Takes the socket's upgrade requests; the guard has detached itself and the HTTP server first
    // (refuse() still answers and closes).
    using Upgrade = std::function<void(ConnectionGuard& guard, QTcpSocket* socket, const HttpHead& head)>;

    // A child of the socket; `httpServer` is what it detaches on a refusal.
    ConnectionGuard(QTcpSocket* socket, QObject* httpServer, const Limits& limits, Upgrade upgrade);

    // Writes the error answer and closes, with the HTTP server and the guard detached.
    void refuse(int status, const QByteArray& error);

private:
    void onReadyRead();
    // Feeds newly arrived bytes; false once the connection was refused or handed over.
    bool feed(const QByteArray& data);
    bool headerDone();
    void detach();

    QTcpSocket* m_socket;
    QObject* m_http;
    Limits m_limits;
    Upgrade m_upgrade;
    QTimer m_idle;
    QByteArray m_head;      // the header block read so far
    qint64 m_bodyLeft = -1; // bytes of the current body still to come; -1 while in a header block
    bool m_done = false;
};

} // namespace morva
