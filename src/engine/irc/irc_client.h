#pragma once

#include "core/timers.h"
#include "irc/irc_line_framer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include <deque>
#include <memory>

class QSslError;
class QTcpSocket;

namespace morva {

class IrcMessage;

// The bot's one IRC connection: registers (NICK, then USER), tries the alternative nickname once,
// answers PING and the CTCP queries FINGER, VERSION and CLIENTINFO, and reports every received line
// and what it means through signals, raw line first. Nothing blocks: connecting ends in connected()
// or connectFailed(), and every wait on the server has a limit measured with the engine's timers.
class IrcClient final : public QObject {
    Q_OBJECT
public:
    enum class State { Down, Connecting, Registering, Registered };

    static constexpr int ConnectTimeoutMs = 30000;
    static constexpr int RegisterTimeoutMs = 30000;
    static constexpr int MessageSpacingMs = 300;
    // IRC networks disconnect a client with more than about 2.5 KB waiting; a relay that falls
    // behind drops its newest lines instead of growing without end.
    static constexpr qsizetype MaxQueued = 50;
    static constexpr int QuitWaitMs = 3000;
    // The longest line a server may send, line end included: 512 bytes for the message and 8191 for
    // its tags. Past it the rest of the line is dropped, so a server cannot fill the memory.
    static constexpr qsizetype MaxLineBytes = 512 + 8191;

    explicit IrcClient(TimerFactory& timers, QObject* parent = nullptr);
    ~IrcClient() override;

    const QByteArray& host() const { return m_host; }
    void setHost(const QByteArray& host) { m_host = host; }
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    const QByteArray& nick() const { return m_nick; }
    void setNick(const QByteArray& nick) { m_nick = nick; }
    const QByteArray& altNick() const { return m_altNick; }
    void setAltNick(const QByteArray& nick) { m_altNick = nick; }
    const QByteArray& userName() const { return m_userName; }
    void setUserName(const QByteArray& name) { m_userName = name; }
    const QByteArray& realName() const { return m_realName; }
    void setRealName(const QByteArray& name) { m_realName = name; }
    // TLS on connect: the server's certificate must verify against the system's store (and the file
    // named by SSL_CERT_FILE, as OpenSSL programs read it), or have the pinned SHA-256 fingerprint.
    bool tls() const { return m_tls; }
    void setTls(bool on) { m_tls = on; }
    const QByteArray& pinnedFingerprint() const { return m_pinnedFingerprint; }
    void setPinnedFingerprint(const QByteArray& fingerprint) { m_pinnedFingerprint = fingerprint; }

    // The nickname in use: the one being tried while registering, then the one the server confirmed.
    const QByteArray& currentNick() const { return m_currentNick; }

    State state() const { return m_state; }
    // Up from the moment the TCP connection is made, registered or not.
    bool isConnected() const { return m_state == State::Registering || m_state == State::Registered; }
    bool isRegistered() const { return m_state == State::Registered; }

    // Starts connecting when down; ends in connected() or connectFailed() (never inside the call).
    void connectToServer();
    // Closes the connection, after writing what was sent. disconnected() is emitted inside the call
    // when the connection was up; a connect in progress is abandoned with connectFailed().
    void disconnectFromServer();
    // Why the last connect failed, as the socket says it ("Connection refused", "Host not found"),
    // or the missing address or the time limit; empty when the user gave it up or a certificate
    // refusal (certificateRefused()) said why.
    const QByteArray& failureReason() const { return m_failure; }

    // Sends one raw line with CR LF; false when not connected or the write failed. Only the text up
    // to a first CR, LF or NUL is sent, so no text can smuggle a second protocol line.
    bool sendLine(const QByteArray& line);

    // "PRIVMSG target :text", sent at once when the previous queued line went out at least
    // MessageSpacingMs ago, else queued and sent in order MessageSpacingMs apart, without blocking.
    // Nothing is queued while down or quitting; with MaxQueued lines waiting the line is dropped
    // (false) and counted for messagesDropped(). Closing the connection drops the queue.
    bool queueMessage(const QByteArray& target, const QByteArray& text);
    qsizetype queuedMessages() const { return qsizetype(m_queue.size()); }
    // Lines dropped because the queue was full, over this run (the metrics).
    quint64 droppedTotal() const { return m_droppedTotal; }
    // Received bytes held until their line is complete: fewer than MaxLineBytes between reads.
    qsizetype bufferedBytes() const { return m_framer.buffered(); }

    // Sends "QUIT :message" after the lines still queued, then closes (disconnected() follows). The
    // queue gets at most QuitWaitMs; what is left then is dropped. Calling it again quits at once.
    void quit(const QByteArray& message);
    bool isQuitting() const { return !m_quitMessage.isEmpty(); }

    // The CTCP reply text for FINGER, VERSION or CLIENTINFO; empty for any other query.
    static QByteArray ctcpReply(const QByteArray& command);
    // A fingerprint as typed ("AB:CD:..", "abcd..", with blanks or colons) in the one form compared:
    // upper-case hex pairs joined by colons, as `openssl x509 -fingerprint -sha256` prints them.
    // Empty when it is not 32 bytes of hex.
    static QByteArray normalizedFingerprint(const QByteArray& text);

Q_SIGNALS:
    void connected();
    void connectFailed();
    // The server's certificate did not verify and is not the pinned one: the attempt ends with
    // connectFailed() right after. reason is what failed; fingerprint the certificate's SHA-256.
    void certificateRefused(const QByteArray& reason, const QByteArray& fingerprint);
    void disconnected();

    // Every non-empty line, without its line end, before it is interpreted.
    void lineReceived(const QByteArray& line);
    // A line passed MaxLineBytes: it is dropped up to its line end, and the next line is read as usual.
    void lineTooLong();
    // Every line written, without CR LF.
    void lineSent(const QByteArray& line);
    // Lines dropped because the queue was full, counted until it had room again (or closed).
    void messagesDropped(qsizetype count);

    // Any three-digit reply; the welcome (code 1) also gives registered() right after.
    void numericReceived(int code);
    void registered();
    // The bot joined a channel; another user joined one; the bot parted or was kicked.
    void joined(const QByteArray& channel);
    void userJoined(const QByteArray& nick, const QByteArray& channel);
    void left(const QByteArray& channel);
    // The complete names list of a channel (mode marks such as '@' and '+' removed).
    void namesReceived(const QByteArray& channel, const QList<QByteArray>& nicks);
    // PRIVMSG, CTCP requests included; target is a channel or the bot's nickname.
    void messageReceived(const QByteArray& nick, const QByteArray& ident, const QByteArray& host,
                         const QByteArray& target, const QByteArray& text);
    void noticeReceived(const QByteArray& nick, const QByteArray& target, const QByteArray& text);
    // Numeric error replies (400..599) and ERROR lines: the text after the bot's nickname.
    void errorReceived(const QByteArray& text);

private:
    void onSocketConnected();
    void onSslErrors(const QList<QSslError>& errors);
    void onSocketError();
    void onReadyRead();
    void onLimitReached();
    void onSpacingElapsed();
    void close(bool notify);
    void releaseSocket(bool graceful);
    void failConnectLater();
    bool sendQueuedFront();
    void sendQuit();
    void reportDropped();
    void handle(const IrcMessage& m);
    void handleNumeric(const IrcMessage& m);
    void handleMessage(const IrcMessage& m);
    bool isMe(const QByteArray& nick) const;

    TimerFactory& m_timers;
    std::unique_ptr<Timer> m_limit;   // connect, then registration time limit
    std::unique_ptr<Timer> m_spacing; // running while the last queued line is too recent
    std::unique_ptr<Timer> m_quitLimit;
    QTcpSocket* m_socket = nullptr;
    State m_state = State::Down;
    quint64 m_session = 0; // bumped on every connect and close, so stale callbacks do nothing

    QByteArray m_host;
    int m_port = 6667;
    QByteArray m_nick;
    QByteArray m_altNick;
    QByteArray m_userName = "morva";
    QByteArray m_realName = "MORVA Bot";
    QByteArray m_currentNick;
    bool m_triedAltNick = false;
    bool m_tls = false;
    QByteArray m_pinnedFingerprint;
    // Why the certificate of the attempt in progress was refused, with its fingerprint.
    QByteArray m_refusal;
    QByteArray m_refusedFingerprint;
    QByteArray m_failure;

    IrcLineFramer m_framer{MaxLineBytes};
    QHash<QByteArray, QList<QByteArray>> m_pendingNames;
    std::deque<QByteArray> m_queue;
    qsizetype m_dropped = 0;
    quint64 m_droppedTotal = 0;
    QByteArray m_quitMessage; // the QUIT line waiting for the queue
};

} // namespace morva
