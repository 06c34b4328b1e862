#include "core/server_connection.h"

#include <QTimer>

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
    m_buffer.clear();
    m_pos = 0;
    m_peerGone = false;
    m_dialect = &ServerDialect::classic();
    m_state = State::Connecting;
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_state = State::Open;
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Q_EMIT connected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &ServerConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &ServerConnection::onSocketClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_state == State::Connecting) {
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
    m_buffer.clear();
    m_pos = 0;
    m_peerGone = false;
    if (wasOpen)
        Q_EMIT disconnected();
}

bool ServerConnection::sendLine(const QByteArray& line)
{
    if (m_state != State::Open || m_peerGone || !m_socket)
        return false;
    QByteArray out;
    out.reserve(line.size() + 2);
    out.append(line).append("\r\n");
    return m_socket->write(out) == out.size();
}

bool ServerConnection::takeLine(QByteArray& line)
{
    const qsizetype nl = m_buffer.indexOf('\n', m_pos);
    if (nl < 0)
        return false;
    qsizetype end = nl;
    if (end > m_pos && m_buffer.at(end - 1) == '\r')
        --end;
    line = m_buffer.mid(m_pos, end - m_pos);
    m_pos = nl + 1;
    compact();
    return true;
}

bool ServerConnection::takeBytes(qsizetype n, QByteArray& bytes)
{
    if (buffered() < n)
        return false;
    bytes = m_buffer.mid(m_pos, n);
    m_pos += n;
    compact();
    return true;
}

void ServerConnection::compact()
{
    // Drop consumed bytes in large steps only, so a flood is not copied once per line.
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos > 65536 && m_pos * 2 > m_buffer.size()) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
}

void ServerConnection::onReadyRead()
{
    if (!m_socket)
        return;
    m_buffer.append(m_socket->readAll());
    Q_EMIT dataArrived();
}

void ServerConnection::onSocketClosed()
{
    if (m_state != State::Open || m_peerGone)
        return;
    if (m_socket)
        m_buffer.append(m_socket->readAll());
    m_peerGone = true;
    Q_EMIT peerClosed();
}

} // namespace morva
