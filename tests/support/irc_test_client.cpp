/*
 * Speaks the client side of IRC over one socket. onReadyRead turns incoming bytes into lines,
 * answers PING and appends every line to a list. The waiting helpers scan that list from a cursor
 * that moves past each line they return, so successive waits match lines in arrival order.
 */
#include "support/irc_test_client.h"

#include "core/wildcard.h"
#include "support/ngircd_fixture.h"

#include <QHostAddress>
#include <QTest>

namespace morva::test {

IrcTestClient::IrcTestClient(QByteArray nick, QObject* parent)
    : QObject(parent)
    , m_nick(std::move(nick))
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &IrcTestClient::onReadyRead);
}

bool IrcTestClient::connectTo(quint16 port, int timeoutMs)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([this] { return isConnected(); }, timeoutMs))
        return false;
    send("NICK " + m_nick);
    send("USER " + m_nick + " 0 * :MORVA test user");
    // 001 is the welcome reply; when the server demands a PING first, it arrives only because
    // onReadyRead answers it.
    return !waitForLine("* 001 " + m_nick + " *", timeoutMs).isEmpty();
}

bool IrcTestClient::join(const QByteArray& channel, const QByteArray& key, int timeoutMs)
{
    send(key.isEmpty() ? "JOIN " + channel : "JOIN " + channel + " " + key);
    return !waitForLine(":" + m_nick + "!* JOIN *" + channel, timeoutMs).isEmpty();
}

bool IrcTestClient::becomeOperator(int timeoutMs)
{
    send(QByteArray("OPER ") + NgircdFixture::OperName + " " + NgircdFixture::OperPassword);
    // 381 is the reply that confirms operator status.
    return !waitForLine("* 381 *", timeoutMs).isEmpty();
}

bool IrcTestClient::send(const QByteArray& line)
{
    const QByteArray out = line + "\r\n";
    return isConnected() && m_socket.write(out) == out.size();
}

void IrcTestClient::onReadyRead()
{
    m_buffer += m_socket.readAll();
    qsizetype nl;
    // Bytes after the last newline stay in m_buffer until the rest of their line arrives.
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        QByteArray line = m_buffer.left(nl);
        m_buffer.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // The PING line is still recorded, so a test can wait for it too.
        if (line.startsWith("PING "))
            send("PONG " + line.mid(5));
        m_lines.append(line);
    }
}

qsizetype IrcTestClient::findFrom(const QByteArray& pattern, qsizetype from) const
{
    for (qsizetype i = from; i < m_lines.size(); ++i)
        if (BenneVan(pattern, m_lines.at(i)))
            return i;
    return -1;
}

bool IrcTestClient::hasLine(const QByteArray& pattern) const
{
    return findFrom(pattern, m_cursor) >= 0;
}

QByteArray IrcTestClient::waitForLine(const QByteArray& pattern, int timeoutMs)
{
    qsizetype found = -1;
    (void)QTest::qWaitFor([&] { return (found = findFrom(pattern, m_cursor)) >= 0; }, timeoutMs);
    if (found < 0)
        return {};
    m_cursor = found + 1;
    return m_lines.at(found);
}

} // namespace morva::test
