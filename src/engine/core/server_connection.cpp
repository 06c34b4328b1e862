#include "core/server_connection.h"

#include "config/log_categories.h"

#include <QTimer>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace morva {

ServerConnection::ServerConnection(QObject* parent)
    : QObject(parent)
{
}

ServerConnection::~ServerConnection()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void ServerConnection::open()
{
    if (m_state != State::Closed)
        return;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(SocketBufferSize);
    m_framer.clear();
    m_peerGone = false;
    m_failureReason.clear();
    m_dialect = &ServerDialect::classic();
    m_openingQueriesOwed = 0;
    m_state = State::Connecting;
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_state = State::Open;
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Q_EMIT connected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &ServerConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &ServerConnection::onSocketClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        qCInfo(lcConnection) << m_host << m_port << m_socket->errorString();
        if (m_state == State::Connecting) {
            m_failureReason = m_socket->errorString();
            m_state = State::Closed;
            m_socket->abort();
            Q_EMIT connectFailed();
        } else {
            onSocketClosed();
        }
    });
    m_socket->connectToHost(QString::fromLocal8Bit(m_host), m_port);
}

void ServerConnection::close()
{
    const bool wasOpen = m_state == State::Open;
    m_state = State::Closed;
    if (m_socket) {
        // Lines sent just before closing (an "OnExit" or "OnDisconnect" goodbye) still reach the
        // server: hand them to the system now and let the socket close after them.
        QTcpSocket* s = m_socket;
        m_socket = nullptr;
        s->disconnect(this);
        s->flush();
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::errorOccurred, s, &QObject::deleteLater);
        s->disconnectFromHost();
        if (s->state() == QAbstractSocket::UnconnectedState)
            s->deleteLater();
        else // a peer that never takes the rest does not keep the socket forever
            QTimer::singleShot(5000, s, [s] {
                s->abort();
                s->deleteLater();
            });
    }
    m_framer.clear();
    m_peerGone = false;
    if (wasOpen)
        Q_EMIT disconnected();
}

bool ServerConnection::sendLine(const QByteArray& line)
{
    if (m_state != State::Open || m_peerGone || !m_socket)
        return false;
    // A CR or LF inside (a player's name in a script's command) must not reach the server as a
    // second command line.
    QByteArray out = LineFramer::showLineBreaks(line);
    out.append("\r\n");
    if (m_socket->write(out) != out.size())
        return false;
    // On the wire now, so that the acknowledgement mode set next follows the send.
    m_socket->flush();
    acknowledgePromptly();
    Q_EMIT lineSent(line);
    return true;
}

void ServerConnection::acknowledgePromptly()
{
#ifdef TCP_QUICKACK
    // Servers that wait for our acknowledgement before they send a small write (Nagle's rule) hold
    // their lines while the system delays it (up to 40 ms). The system delays it when it takes the
    // connection for a dialogue (we sent right after receiving) or when lines come in bursts; this
    // asks for the next acknowledgements at once. It lasts a while only, so it is asked again.
    const qintptr fd = m_socket ? m_socket->socketDescriptor() : -1;
    const int on = 1;
    if (fd >= 0)
        ::setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

bool ServerConnection::takeLine(QByteArray& line, bool* whole)
{
    LineFramer::Line taken;
    if (!m_framer.takeLine(taken))
        return false;
    line = std::move(taken.text);
    if (whole)
        *whole = taken.whole();
    resumeReading();
    return true;
}

bool ServerConnection::takeBytes(qsizetype n, QByteArray& bytes)
{
    if (!m_framer.takeBytes(n, bytes))
        return false;
    resumeReading();
    return true;
}

QByteArray ServerConnection::takeRest()
{
    QByteArray rest = m_framer.takeRest();
    resumeReading();
    return rest;
}

void ServerConnection::resumeReading()
{
    // Bytes the socket kept while reading was paused raise no new readyRead: fetch them now.
    if (m_resumePosted || !m_socket || m_state != State::Open || buffered() >= MaxBuffered ||
        m_socket->bytesAvailable() == 0)
        return;
    m_resumePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resumePosted = false;
            onReadyRead();
        },
        Qt::QueuedConnection);
}

void ServerConnection::onReadyRead()
{
    if (!m_socket || buffered() >= MaxBuffered)
        return;
    const QByteArray bytes = m_socket->readAll();
    // Several lines at once: the server held some back, most likely for our acknowledgement.
    const qsizetype first = bytes.indexOf('\n');
    if (first >= 0 && first != bytes.lastIndexOf('\n'))
        acknowledgePromptly();
    m_framer.append(bytes);
    Q_EMIT dataArrived();
}

void ServerConnection::onSocketClosed()
{
    if (m_state != State::Open || m_peerGone)
        return;
    if (m_socket)
        m_framer.append(m_socket->readAll());
    m_peerGone = true;
    Q_EMIT peerClosed();
}

} // namespace morva
