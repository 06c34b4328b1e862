#pragma once

#include "core/line_framer.h"
#include "core/server_dialect.h"

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>

#include <utility>

namespace morva {

// A server's TCP connection to a server's admin port. Connecting never blocks; received bytes are
// buffered until the line pipeline takes them, so nothing received is lost when the peer closes.
// While more than MaxBuffered bytes wait, the socket is not read, so TCP holds the server back.
class ServerConnection final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype MaxBuffered = qsizetype(4) << 20;
    // What the system may hold for us beyond that while reading is paused.
    static constexpr qsizetype SocketBufferSize = 256 * 1024;

    explicit ServerConnection(QObject* parent = nullptr);
    ~ServerConnection() override;

    const QByteArray& host() const { return m_host; }
    void setHost(const QByteArray& host) { m_host = host; }
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }

    // The admin protocol the server speaks: classic from each open() until a line reveals another.
    const ServerDialect& dialect() const { return *m_dialect; }
    void setDialect(const ServerDialect& dialect) { m_dialect = &dialect; }
    // The opening queries wait for the server's first line, which names its dialect: one set is
    // owed for each login sent on this connection.
    void oweOpeningQueries() { ++m_openingQueriesOwed; }
    int takeOwedOpeningQueries() { return std::exchange(m_openingQueriesOwed, 0); }

    bool isOpen() const { return m_state == State::Open; }
    bool isConnecting() const { return m_state == State::Connecting; }

    // Starts connecting to host():port(); ends in connected() or connectFailed().
    void open();
    // Why the last attempt failed, as the socket says it ("Connection refused", "Host not found");
    // empty while none failed since open().
    const QString& failureReason() const { return m_failureReason; }
    // Closes at once; disconnected() is emitted inside the call when the connection was open.
    // Received but untaken bytes are dropped.
    void close();

    // Sends line + CR LF. False when the connection is not open (a failed send).
    bool sendLine(const QByteArray& line);

    // Takes one line without its CR LF, or a piece of a line longer than LineFramer::MaxLineLength;
    // whole tells whether it is a line exactly as the server ended it.
    bool takeLine(QByteArray& line, bool* whole = nullptr);
    // Takes exactly n bytes when that many are buffered.
    bool takeBytes(qsizetype n, QByteArray& bytes);
    // Everything buffered, for the last line of a connection the peer closed.
    QByteArray takeRest();
    qsizetype buffered() const { return m_framer.buffered(); }
    // True once the peer has closed or the socket failed; buffered bytes can still be taken.
    bool peerGone() const { return m_peerGone; }

Q_SIGNALS:
    void connected();
    void connectFailed();
    void disconnected();
    void dataArrived();
    void peerClosed();
    // A line handed to the socket by sendLine() (without its line end), for the history.
    void lineSent(const QByteArray& line);

private:
    void acknowledgePromptly();
    enum class State { Closed, Connecting, Open };
    void onReadyRead();
    void onSocketClosed();
    void resumeReading();

    QTcpSocket* m_socket = nullptr;
    QByteArray m_host;
    QString m_failureReason;
    quint16 m_port = 23073;
    State m_state = State::Closed;
    LineFramer m_framer;
    bool m_peerGone = false;
    bool m_resumePosted = false;
    const ServerDialect* m_dialect = &ServerDialect::classic();
    int m_openingQueriesOwed = 0;
};

} // namespace morva
