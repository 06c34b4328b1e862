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

    // Gives the socket to the HTTP server.
    using Attach = std::function<void(QTcpSocket* socket)>;

    // A child of the socket; `httpServer` is what it detaches on a refusal. The socket goes to the
    // HTTP server (`attach`) once its first request's header block has passed: a connection that
    // opens with a WebSocket upgrade never reaches it.
    ConnectionGuard(QTcpSocket* socket, QObject* httpServer, const Limits& limits, Attach attach, Upgrade upgrade);

    // Writes the error answer and closes, with the HTTP server and the guard detached.
    void refuse(int status, const QByteArray& error);
    // The socket goes to another owner (the WebSocket server), which deletes it.
    void handOver();

private:
    void onReadyRead();
    // Feeds newly arrived bytes; false once the connection was refused or handed over.
    bool feed(const QByteArray& data);
    bool headerDone();
    void detach();

    QTcpSocket* m_socket;
    QObject* m_http;
    Limits m_limits;
    Attach m_attach;
    Upgrade m_upgrade;
    bool m_attached = false;
    bool m_requestSeen = false; // a whole header block that is no upgrade has passed
    qsizetype m_peeked = 0;     // bytes looked at while nobody reads (before attaching)
    bool m_replaying = false;   // the readyRead given again for the HTTP server after attaching
    QTimer m_idle;
    QByteArray m_head;      // the header block read so far
    qint64 m_bodyLeft = -1; // bytes of the current body still to come; -1 while in a header block
    bool m_done = false;
};

} // namespace morva
