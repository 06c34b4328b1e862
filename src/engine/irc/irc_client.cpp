/*
 * The bot's IRC connection: each attempt builds a plain or TLS socket and moves the state from
 * Down through Connecting and Registering to Registered, with m_limit bounding first the connect
 * and then registration. Received bytes pass through the line framer; each line is emitted raw,
 * then parsed and dispatched by handle() into signals. Outgoing chat lines wait in m_queue, paced
 * by m_spacing, and quit() lets that queue drain under m_quitLimit. A slot of any emitted signal
 * may close or reconnect the client, so code after an emit compares a saved session with m_session
 * before going on. close() stops the timers, drops the queue and partial names lists, and releases
 * the socket.
 */
#include "irc/irc_client.h"

#include "config/log_categories.h"
#include "irc/irc_message.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>

#include <cctype>

namespace morva {

namespace {

// RFC 1459 case mapping: nicknames differing only in these count as the same.
QByteArray foldNick(const QByteArray& nick)
{
    // toLower folds the ASCII letters first; the loop then maps the punctuation, so "Bot[1]" and
    // "bot{1}" both become "bot{1}".
    QByteArray out = nick.toLower();
    for (char& c : out) {
        if (c == '[')
            c = '{';
        else if (c == ']')
            c = '}';
        else if (c == '\\')
            c = '|';
        else if (c == '~')
            c = '^';
    }
    return out;
}

bool isNickRefusal(int code)
{
    // no such nick allowed, in use, collision, temporarily unavailable
    return code == 432 || code == 433 || code == 436 || code == 437;
}

// Cuts at the first CR, LF or NUL: "PRIVMSG #a :hi\r\nQUIT" becomes "PRIVMSG #a :hi"; a line with
// none of them is returned whole.
QByteArray firstLineOnly(const QByteArray& line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '\r' || c == '\n' || c == '\0')
            return line.left(i);
    }
    return line;
}

// Splits a names reply on spaces and strips any leading run of ~&@%+, so "@+alice bob" gives alice
// and bob; empty pieces from doubled spaces and names made only of marks are skipped.
QList<QByteArray> nicksOf(const QByteArray& names)
{
    QList<QByteArray> out;
    for (QByteArray n : names.split(' ')) {
        qsizetype i = 0;
        while (i < n.size() && QByteArrayView("~&@%+").contains(n.at(i)))
            ++i;
        n.remove(0, i);
        if (!n.isEmpty())
            out.append(n);
    }
    return out;
}

// The system's store; SSL_CERT_FILE adds its bundle, as it does for programs that use OpenSSL's own
// defaults (Qt reads only the system's certificate folders).
QSslConfiguration tlsConfiguration()
{
    // Peer verification is always on; only when SSL_CERT_FILE is set are the CAs replaced, with
    // the system CAs plus the file's PEM certificates.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QByteArray bundle = qgetenv("SSL_CERT_FILE");
    if (!bundle.isEmpty()) {
        QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
        cas += QSslCertificate::fromPath(QString::fromLocal8Bit(bundle), QSsl::Pem);
        conf.setCaCertificates(cas);
    }
    return conf;
}

} // namespace

// m_limit gets its interval per phase in connectToServer() and onSocketConnected(); the other two
// timers keep fixed intervals set here.
IrcClient::IrcClient(TimerFactory& timers, QObject* parent)
    : QObject(parent)
    , m_timers(timers)
    , m_limit(timers.createTimer())
    , m_spacing(timers.createTimer())
    , m_quitLimit(timers.createTimer())
{
    m_limit->setSingleShot(true);
    m_spacing->setSingleShot(true);
    m_spacing->setInterval(MessageSpacingMs);
    m_quitLimit->setSingleShot(true);
    m_quitLimit->setInterval(QuitWaitMs);
    connect(m_limit.get(), &Timer::timeout, this, &IrcClient::onLimitReached);
    connect(m_spacing.get(), &Timer::timeout, this, &IrcClient::onSpacingElapsed);
    // When the quit limit runs out, the lines still queued are dropped and QUIT goes out at once.
    connect(m_quitLimit.get(), &Timer::timeout, this, [this] {
        m_queue.clear();
        sendQuit();
    });
}

IrcClient::~IrcClient()
{
    // Not graceful: the socket is aborted, so nothing left unsent is written.
    releaseSocket(false);
}

void IrcClient::connectToServer()
{
    if (m_state != State::Down)
        return;
    // Bumping the session first makes queued callbacks of an earlier attempt return without
    // effect.
    ++m_session;
    m_state = State::Connecting;
    m_framer.clear();
    m_pendingNames.clear();
    m_triedAltNick = false;
    m_currentNick = m_nick;
    m_failure.clear();
    // The check comes after the state turns Connecting, so the queued check in failConnectLater()
    // passes and connectFailed() arrives after this call returns.
    if (m_host.isEmpty() || m_port <= 0 || m_port > 65535) {
        m_failure = "No host, or no port from 1 to 65535";
        failConnectLater();
        return;
    }
    m_refusal.clear();
    m_refusedFingerprint.clear();
    if (m_tls) {
        auto* tls = new QSslSocket(this);
        tls->setSslConfiguration(tlsConfiguration());
        // Up once the handshake has verified the server, not when TCP connects.
        connect(tls, &QSslSocket::encrypted, this, &IrcClient::onSocketConnected);
        connect(tls, &QSslSocket::sslErrors, this, &IrcClient::onSslErrors);
        m_socket = tls;
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &IrcClient::onSocketConnected);
    }
    connect(m_socket, &QTcpSocket::readyRead, this, &IrcClient::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &IrcClient::onSocketError);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &IrcClient::onSocketError);
    // Disabling, setting the interval, then enabling starts the connect limit counted from now.
    m_limit->setEnabled(false);
    m_limit->setInterval(ConnectTimeoutMs);
    m_limit->setEnabled(true);
    // Queued, so that a socket failing inside connectToHost still reports after this call returns.
    QMetaObject::invokeMethod(
        this,
        [this, session = m_session] {
            // A disconnect or a new connect before this runs changes m_session or clears m_socket,
            // so the stale request does nothing.
            if (session != m_session || !m_socket)
                return;
            if (auto* tls = qobject_cast<QSslSocket*>(m_socket))
                tls->connectToHostEncrypted(QString::fromLocal8Bit(m_host), quint16(m_port));
            else
                m_socket->connectToHost(QString::fromLocal8Bit(m_host), quint16(m_port));
        },
        Qt::QueuedConnection);
}

void IrcClient::failConnectLater()
{
    QMetaObject::invokeMethod(
        this,
        [this, session = m_session] {
            if (session != m_session || m_state != State::Connecting)
                return;
            close(false);
            Q_EMIT connectFailed();
        },
        Qt::QueuedConnection);
}

void IrcClient::disconnectFromServer()
{
    // Read before close() sets the state to Down; it picks which signal follows.
    const State was = m_state;
    if (was == State::Down)
        return;
    m_failure.clear(); // given up: there is no reason to tell
    close(false);
    if (was == State::Connecting)
        Q_EMIT connectFailed();
    else
        Q_EMIT disconnected();
}

void IrcClient::close(bool notify)
{
    // Read before the state goes Down: disconnected() follows only when notify is set and the link
    // had got past the TCP connect, so a failed connect never reports a disconnect.
    const bool wasUp = isConnected();
    ++m_session;
    m_state = State::Down;
    m_limit->setEnabled(false);
    m_spacing->setEnabled(false);
    m_quitLimit->setEnabled(false);
    m_quitMessage.clear();
    m_queue.clear();
    // The drop count gathered so far is reported even though the queue it belonged to is gone.
    reportDropped();
    m_framer.clear();
    m_pendingNames.clear();
    releaseSocket(true);
    if (notify && wasUp)
        Q_EMIT disconnected();
}

void IrcClient::releaseSocket(bool graceful)
{
    if (!m_socket)
        return;
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    // Cuts every link from the socket to this client, so its later disconnected or errorOccurred
    // signals never reach onSocketError() once it is no longer m_socket.
    s->disconnect(this);
    if (graceful && s->state() == QAbstractSocket::ConnectedState) {
        // Lets a QUIT written just before go out, also when the event loop ends right after (program
        // exit): hand it to the system now; the socket goes once it has closed.
        s->flush();
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::errorOccurred, s, &QObject::deleteLater);
        s->disconnectFromHost();
        // When the close already finished inside disconnectFromHost(), deletion is scheduled here
        // too.
        if (s->state() == QAbstractSocket::UnconnectedState)
            s->deleteLater();
        return;
    }
    // Not connected, or not graceful: abort() discards unsent data.
    s->abort();
    s->deleteLater();
}

void IrcClient::onSocketConnected()
{
    if (m_state != State::Connecting)
        return;
    // Registering already counts as connected, so sendLine() works from here on.
    m_state = State::Registering;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_limit->setEnabled(false);
    m_limit->setInterval(RegisterTimeoutMs);
    m_limit->setEnabled(true);
    // A slot of connected() may close or reconnect; the session check keeps NICK and USER off a
    // connection that is no longer this one.
    const quint64 session = m_session;
    Q_EMIT connected();
    if (session != m_session)
        return;
    // USER is sent only when NICK was written.
    if (sendLine("NICK " + m_currentNick))
        sendLine("USER " + m_userName + " 0 * :" + m_realName);
}

void IrcClient::onSslErrors(const QList<QSslError>& errors)
{
    auto* tls = qobject_cast<QSslSocket*>(m_socket);
    if (!tls || m_state != State::Connecting)
        return;
    const QSslCertificate cert = tls->peerCertificate();
    // Colon-joined upper-case hex, the form normalizedFingerprint() returns, so the two compare
    // byte for byte; a missing certificate gives an empty fingerprint, which cannot match a pin
    // since an empty pin is skipped.
    const QByteArray fingerprint =
        cert.isNull() ? QByteArray() : cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper();
    const QByteArray pin = normalizedFingerprint(m_pinnedFingerprint);
    // The pinned certificate is trusted as it is: the user has checked this very certificate.
    if (!pin.isEmpty() && fingerprint == pin) {
        tls->ignoreSslErrors(errors);
        return;
    }
    QList<QByteArray> reasons;
    // An error text repeated in the list is kept once in the joined reason.
    for (const QSslError& e : errors) {
        const QByteArray reason = e.errorString().toUtf8();
        if (!reasons.contains(reason))
            reasons << reason;
    }
    // Not ignored, so the socket ends the handshake and reports it through onSocketError().
    m_refusal = reasons.join("; ");
    m_refusedFingerprint = fingerprint;
}

QByteArray IrcClient::normalizedFingerprint(const QByteArray& text)
{
    QByteArray hex;
    // `openssl x509 -fingerprint` prints "sha256 Fingerprint=AB:CD:..".
    for (const char c : text.mid(text.indexOf('=') + 1)) {
        if (c == ':' || c == ' ' || c == '\t')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        hex += c;
    }
    // 64 hex digits are 32 bytes; the fromHex/toHex round trip restores colons and upper case, so
    // "ab cd .." becomes "AB:CD:..".
    if (hex.size() != 64)
        return {};
    return QByteArray::fromHex(hex).toHex(':').toUpper();
}

void IrcClient::onSocketError()
{
    if (m_socket)
        qCInfo(lcIrc) << m_host << m_port << m_socket->errorString();
    if (m_state == State::Connecting) {
        // Taken before close() and the emits, so a connect started from a slot cannot change what
        // is reported.
        const QByteArray refusal = m_refusal;
        const QByteArray fingerprint = m_refusedFingerprint;
        // The socket's text becomes the failure only when no certificate refusal explains it,
        // leaving failureReason() empty in the refusal case.
        if (refusal.isEmpty() && m_socket && m_socket->error() != QAbstractSocket::UnknownSocketError)
            m_failure = m_socket->errorString().toUtf8();
        close(false);
        if (!refusal.isEmpty())
            Q_EMIT certificateRefused(refusal, fingerprint);
        Q_EMIT connectFailed();
        return;
    }
    // Lines that arrived with the close are still reported before it.
    if (m_socket && m_socket->bytesAvailable() > 0)
        onReadyRead();
    // A slot reached through onReadyRead() may have closed already; this keeps a second
    // disconnected() from being emitted.
    if (isConnected())
        close(true);
}

void IrcClient::onLimitReached()
{
    if (m_state == State::Connecting) {
        // With ConnectTimeoutMs at 30000 this reads "No connection within 30 seconds". A
        // registration timeout instead closes with disconnected(), since the link was up.
        m_failure = "No connection within " + QByteArray::number(ConnectTimeoutMs / 1000) + " seconds";
        close(false);
        Q_EMIT connectFailed();
    } else if (m_state == State::Registering) {
        close(true);
    }
}

void IrcClient::onReadyRead()
{
    // Any emit or handle() may close or reconnect; on a changed session the loop stops, since
    // framer and socket then belong to the new session.
    const quint64 session = m_session;
    QByteArray line;
    // Read in pieces of the bound, each cut into lines before the next: an over-long line is dropped
    // as it comes, so no more than about the bound is ever held.
    while (m_socket) {
        const IrcLineFramer::Next next = m_framer.next(line);
        if (next == IrcLineFramer::Next::Waiting) {
            if (m_socket->bytesAvailable() <= 0)
                return;
            m_framer.append(m_socket->read(MaxLineBytes));
            continue;
        }
        if (next == IrcLineFramer::Next::TooLong) {
            qCInfo(lcIrc) << m_host << m_port << "line longer than" << MaxLineBytes << "bytes dropped";
            Q_EMIT lineTooLong();
        } else if (!line.isEmpty()) {
            Q_EMIT lineReceived(line);
            if (session != m_session)
                return;
            handle(IrcMessage::parse(line));
        }
        if (session != m_session)
            return;
    }
}

bool IrcClient::sendLine(const QByteArray& line)
{
    if (!isConnected() || !m_socket)
        return false;
    const QByteArray text = firstLineOnly(line);
    const QByteArray out = text + "\r\n";
    // A short or failed write counts as failure, and lineSent() is emitted only after the whole
    // line was accepted.
    if (m_socket->write(out) != out.size())
        return false;
    Q_EMIT lineSent(text);
    return true;
}

bool IrcClient::queueMessage(const QByteArray& target, const QByteArray& text)
{
    if (!isConnected() || isQuitting())
        return false;
    // m_dropped gathers drops until the next reportDropped(); m_droppedTotal is never reset.
    if (qsizetype(m_queue.size()) >= MaxQueued) {
        ++m_dropped;
        ++m_droppedTotal;
        return false;
    }
    m_queue.push_back("PRIVMSG " + target + " :" + text);
    // A stopped spacing timer means the last queued line went out at least MessageSpacingMs ago,
    // so this one goes at once; otherwise onSpacingElapsed() sends it.
    if (!m_spacing->isEnabled())
        sendQueuedFront();
    return true;
}

void IrcClient::quit(const QByteArray& message)
{
    if (m_state == State::Down)
        return;
    // Read before m_quitMessage is set, which makes isQuitting() true; a second call or an empty
    // queue quits at once, else the quit limit runs while spacing drains the queue.
    const bool again = isQuitting();
    m_quitMessage = message.isEmpty() ? QByteArray("QUIT") : "QUIT :" + message;
    if (again || m_queue.empty()) {
        m_queue.clear();
        sendQuit();
        return;
    }
    m_quitLimit->setEnabled(true);
}

void IrcClient::sendQuit()
{
    const QByteArray line = m_quitMessage;
    // The close follows even when the QUIT could not be written.
    sendLine(line);
    close(true);
}

void IrcClient::onSpacingElapsed()
{
    const quint64 session = m_session;
    sendQueuedFront();
    // QUIT goes out one spacing interval after the last queued line, before the quit limit, unless
    // the send closed or reset the client.
    if (session == m_session && m_queue.empty() && isQuitting())
        sendQuit();
}

bool IrcClient::sendQueuedFront()
{
    // A failed send skips the pause and goes on with the next line.
    while (!m_queue.empty()) {
        const QByteArray line = m_queue.front();
        m_queue.pop_front();
        // Each line taken from the queue makes room, so pending drops are reported here.
        reportDropped();
        if (sendLine(line)) {
            // The pause starts only after a successful send.
            m_spacing->setEnabled(true);
            return true;
        }
    }
    return false;
}

void IrcClient::reportDropped()
{
    if (m_dropped == 0)
        return;
    const qsizetype n = m_dropped;
    // Reset before the emit, so a slot that queues and drops again starts a fresh count.
    m_dropped = 0;
    Q_EMIT messagesDropped(n);
}

QByteArray IrcClient::ctcpReply(const QByteArray& command)
{
    static const QByteArray credit = "the MORVA developers";
    if (command == "FINGER")
        return "ouch :S don't PIITB";
    if (command == "VERSION")
        return "MORVA Bot Version 1.1b by " + credit;
    if (command == "CLIENTINFO")
        return "MORVA Server Commander Bot by " + credit;
    return {};
}

bool IrcClient::isMe(const QByteArray& nick) const
{
    // Both sides are folded, so case and the []\~ against {}|^ differences do not count.
    return foldNick(nick) == foldNick(m_currentNick);
}

void IrcClient::handle(const IrcMessage& m)
{
    if (!m.isValid())
        return;
    if (m.numeric() >= 0) {
        handleNumeric(m);
        return;
    }
    const QByteArray& cmd = m.command();
    if (cmd == "PING") {
        // PONG echoes the last parameter; with none it is a bare PONG.
        sendLine(m.params().isEmpty() ? QByteArray("PONG") : "PONG :" + m.params().constLast());
    } else if (cmd == "ERROR") {
        Q_EMIT errorReceived(m.params().join(' '));
    } else if (cmd == "JOIN") {
        if (isMe(m.nick()))
            Q_EMIT joined(m.param(0));
        else
            Q_EMIT userJoined(m.nick(), m.param(0));
    } else if (cmd == "PART") {
        if (isMe(m.nick()))
            Q_EMIT left(m.param(0));
    } else if (cmd == "KICK") {
        // KICK names the kicked user in param(1); a PART by another user emits nothing.
        if (isMe(m.param(1)))
            Q_EMIT left(m.param(0));
    } else if (cmd == "NICK") {
        // Follows the bot's own nick change so isMe() keeps matching.
        if (isMe(m.nick()))
            m_currentNick = m.param(0);
    } else if (cmd == "PRIVMSG" || cmd == "NOTICE") {
        handleMessage(m);
    }
}

void IrcClient::handleMessage(const IrcMessage& m)
{
    // Text is taken only when a target and text are both present.
    const QByteArray text = m.params().size() >= 2 ? m.params().constLast() : QByteArray();
    if (m.command() == "NOTICE") {
        Q_EMIT noticeReceived(m.nick(), m.param(0), text);
        return;
    }
    // Replies go to the asker only; a CTCP inside a NOTICE is itself a reply and never answered.
    if (m.isCtcp() && !m.nick().isEmpty()) {
        const QByteArray reply = ctcpReply(m.ctcpCommand());
        if (!reply.isEmpty()) {
            const quint64 session = m_session;
            sendLine("NOTICE " + m.nick() + " :\x01" + m.ctcpCommand() + ' ' + reply + '\x01');
            // A lineSent() slot may have closed the client; then messageReceived() is not emitted.
            if (session != m_session)
                return;
        }
    }
    Q_EMIT messageReceived(m.nick(), m.ident(), m.host(), m.param(0), text);
}

void IrcClient::handleNumeric(const IrcMessage& m)
{
    const int code = m.numeric();
    const quint64 session = m_session;
    Q_EMIT numericReceived(code);
    if (session != m_session)
        return;

    if (code == 1) {
        m_state = State::Registered;
        m_limit->setEnabled(false);
        // The welcome's first parameter is the nickname the server confirmed, which may differ
        // from the one sent.
        if (!m.param(0).isEmpty())
            m_currentNick = m.param(0);
        Q_EMIT registered();
    } else if (code == 353 && m.params().size() >= 3) {
        // The channel is second to last and the names last; lists add up over several 353 replies
        // until 366 for that channel takes and emits them, so lists of different channels stay
        // apart.
        const QByteArray channel = m.params().at(m.params().size() - 2);
        m_pendingNames[channel] += nicksOf(m.params().constLast());
    } else if (code == 366) {
        const QByteArray channel = m.param(1);
        Q_EMIT namesReceived(channel, m_pendingNames.take(channel));
    } else if (code >= 400 && code <= 599) {
        // The first parameter, the bot's own nickname, is left out.
        Q_EMIT errorReceived(m.params().mid(1).join(' '));
        if (session != m_session)
            return;
        // During registration a nickname refusal tries the alternative once; a second refusal, or
        // no alternative, closes with disconnected(), since the link was up.
        if (m_state == State::Registering && isNickRefusal(code)) {
            if (!m_triedAltNick && !m_altNick.isEmpty()) {
                m_triedAltNick = true;
                m_currentNick = m_altNick;
                sendLine("NICK " + m_altNick);
            } else {
                close(true);
            }
        }
    }
}

} // namespace morva
