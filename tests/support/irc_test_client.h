#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpSocket>

namespace morva::test {

// A tiny IRC user for tests: registers on a server, joins channels, says things and waits, with a
// bound and without blocking the event loop, for lines matching a wildcard pattern. Answers PING.
class IrcTestClient final : public QObject {
    Q_OBJECT
public:
    explicit IrcTestClient(QByteArray nick, QObject* parent = nullptr);

    const QByteArray& nick() const { return m_nick; }

    // Connects to 127.0.0.1:port and waits for the welcome reply.
    bool connectTo(quint16 port, int timeoutMs = 10000);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // JOIN channel [key], waiting until the server confirms it.
    bool join(const QByteArray& channel, const QByteArray& key = {}, int timeoutMs = 10000);
    // OPER with the fixture's operator, waiting for the confirmation.
    bool becomeOperator(int timeoutMs = 10000);

    bool send(const QByteArray& line);
    bool say(const QByteArray& target, const QByteArray& text) { return send("PRIVMSG " + target + " :" + text); }

    // Waits for the next line (after the last one matched) that matches the wildcard pattern ('*'
    // any run, '?' one byte); returns it, or an empty array after timeoutMs.
    QByteArray waitForLine(const QByteArray& pattern, int timeoutMs = 10000);
    // True when a line matching the pattern arrived after the last one matched, without waiting.
    bool hasLine(const QByteArray& pattern) const;

    const QList<QByteArray>& lines() const { return m_lines; }

private:
    void onReadyRead();
    qsizetype findFrom(const QByteArray& pattern, qsizetype from) const;

    QByteArray m_nick;
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<QByteArray> m_lines;
    qsizetype m_cursor = 0;
};

} // namespace morva::test
