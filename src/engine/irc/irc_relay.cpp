/*
 * Drives the bot's IRC connection through an IrcClient and turns its signals into console lines,
 * engine events and its own signals. toggleIrcConnection moves the client between down, connecting
 * and up; the welcome numeric starts the optional service-bot login and the JOIN, the join asks
 * for names, and every received line goes to the console and, when it is a PRIVMSG, to the
 * OnIRCMessage scripts. followState keeps m_engaged in step with the client so engagedChanged
 * fires once per change.
 */
#include "irc/irc_relay.h"

#include "core/engine_core.h"
#include "core/send_origin.h"
#include "irc/irc_received_line.h"

#include <algorithm>

namespace morva {

IrcRelay::IrcRelay(EngineCore& engine, QObject* parent)
    : ChannelLink(parent)
    , m_engine(engine)
    , m_client(engine.timerFactory())
{
    connect(&m_client, &IrcClient::connected, this, &IrcRelay::onConnected);
    connect(&m_client, &IrcClient::connectFailed, this, &IrcRelay::onConnectFailed);
    connect(&m_client, &IrcClient::certificateRefused, this, &IrcRelay::onCertificateRefused);
    connect(&m_client, &IrcClient::disconnected, this, &IrcRelay::onDisconnected);
    connect(&m_client, &IrcClient::lineReceived, this, &IrcRelay::onLineReceived);
    connect(&m_client, &IrcClient::numericReceived, this, &IrcRelay::onNumeric);
    connect(&m_client, &IrcClient::joined, this, &IrcRelay::onJoined);
    connect(&m_client, &IrcClient::userJoined, this, &IrcRelay::onUserJoined);
    connect(&m_client, &IrcClient::left, this, &IrcRelay::onLeft);
    connect(&m_client, &IrcClient::namesReceived, this, &IrcRelay::onNames);
    connect(&m_client, &IrcClient::errorReceived, this, &IrcRelay::onError);
    connect(&m_client, &IrcClient::messagesDropped, this, [this](qsizetype n) {
        consoleEvent("* " + QByteArray::number(n) + " lines not sent: the IRC send queue was full.");
    });
    connect(&m_client, &IrcClient::lineTooLong, this, [this] {
        consoleEvent("* A line from the IRC server longer than " + QByteArray::number(IrcClient::MaxLineBytes) +
                     " bytes was dropped.");
    });
}

IrcRelay::~IrcRelay()
{
    // Cuts the client's connections to this relay, so nothing the client emits while it is
    // destroyed after this body reaches the relay's handlers.
    m_client.disconnect(this);
}

bool IrcRelay::isConnected() const
{
    return m_client.isConnected();
}

void IrcRelay::message(const QByteArray& text)
{
    sendIrcMessage(m_engine.config().IRC.Channel, text);
}

void IrcRelay::toggle()
{
    // Called from a script (KILL): the toggle and what it reports run after that script has ended,
    // so event scripts never nest.
    QMetaObject::invokeMethod(this, &IrcRelay::toggleIrcConnection, Qt::QueuedConnection);
}

QByteArray IrcRelay::nick() const
{
    // Before the client has a nickname of its own, the configured one stands in.
    return m_client.currentNick().isEmpty() ? m_engine.config().IRC.Nick : m_client.currentNick();
}

void IrcRelay::consoleEvent(const QByteArray& text)
{
    // Each event line reads "(HH:mm:ss) text" by the engine clock.
    m_console.append("(" + m_engine.clock().now().toString(QStringLiteral("HH:mm:ss")).toLatin1() + ") " + text);
}

void IrcRelay::followState()
{
    const bool now = engaged();
    // Called after every state move; the signal fires only when engaged() actually changed.
    if (now == m_engaged)
        return;
    m_engaged = now;
    Q_EMIT engagedChanged(now);
}

bool IrcRelay::engaged() const
{
    return m_client.state() != IrcClient::State::Down;
}

void IrcRelay::toggleIrcConnection()
{
    // Three cases by client state: connecting is cut short, up is quit, down is configured from
    // the IRC settings and connected.
    if (m_client.state() == IrcClient::State::Connecting) {
        m_client.disconnectFromServer(); // shows "Connection failed."
        followState();
        return;
    }
    if (m_client.state() != IrcClient::State::Down) {
        // The goodbye follows what scripts still have queued (an "OnExit" farewell); closing shows
        // "Disconnected.".
        m_client.quit("Enough fun for me today.");
        followState();
        return;
    }
    const TIRCConfig& c = m_engine.config().IRC;
    m_client.setHost(c.IP);
    m_client.setPort(c.Port);
    m_client.setNick(c.Nick);
    m_client.setAltNick(c.AltNick);
    m_client.setRealName("MORVA Bot");
    m_client.setTls(c.TLS);
    m_client.setPinnedFingerprint(c.TLSFingerprint);
    consoleEvent("* Connecting to " + c.IP + ":" + QByteArray::number(c.Port));
    // A fingerprint is only warned about when TLS is on, one is set and normalizing it gives
    // nothing; the connect still goes ahead.
    if (c.TLS && !c.TLSFingerprint.isEmpty() && IrcClient::normalizedFingerprint(c.TLSFingerprint).isEmpty())
        consoleEvent("* The accepted certificate is not a SHA-256 fingerprint (64 hex digits); it is ignored.");
    m_client.connectToServer();
    followState();
}

bool IrcRelay::sendIrcCommand(const QByteArray& text)
{
    if (!m_client.isConnected())
        return false;
    // "/JOIN #x" is sent as "JOIN #x"; "hello" becomes "PRIVMSG #chan :hello" to the configured
    // channel.
    const QByteArray line =
        text.startsWith('/') ? text.mid(1) : "PRIVMSG " + m_engine.config().IRC.Channel + " :" + text;
    if (!m_client.sendLine(line))
        return false;
    // Only lines the client accepted enter the history and the console, echoed under the
    // configured nickname.
    m_history.append(line);
    Q_EMIT commandHistoryChanged();
    consoleEvent("[" + m_engine.config().IRC.Nick + "] " + line);
    return true;
}

bool IrcRelay::sendIrcMessage(const QByteArray& target, const QByteArray& text)
{
    return m_client.queueMessage(target, text);
}

void IrcRelay::announce(const QByteArray& text)
{
    // Behind the script lines already waiting, under the same bound: a burst of logins must not
    // flood the channel or overtake what scripts said first.
    m_client.queueMessage(m_engine.config().IRC.Channel, text);
}

void IrcRelay::raiseServerEvent(GlobalEvent event)
{
    // The two names and values are parallel lists: $SERVER_IP gets the client's host and
    // $SERVER_PORT its port.
    m_engine.raiseGlobalEvent(event, {"$SERVER_IP", "$SERVER_PORT"},
                              {m_client.host(), QByteArray::number(m_client.port())});
}

void IrcRelay::onConnected()
{
    followState();
    // Connect-time settings stay locked until onDisconnected unlocks them.
    Q_EMIT fieldsLocked(true);
    raiseServerEvent(EvOnIRCConnect);
}

void IrcRelay::onConnectFailed()
{
    consoleEvent("* Connection failed.");
    if (!m_client.failureReason().isEmpty())
        consoleEvent("* Reason: " + m_client.failureReason());
    followState();
}

void IrcRelay::onCertificateRefused(const QByteArray& reason, const QByteArray& fingerprint)
{
    consoleEvent("* Certificate of " + m_client.host() + " refused: " + reason +
                 ". SHA-256 fingerprint: " + (fingerprint.isEmpty() ? QByteArray("none") : fingerprint));
}

void IrcRelay::onDisconnected()
{
    consoleEvent("* Disconnected.");
    Q_EMIT fieldsLocked(false);
    followState();
    raiseServerEvent(EvOnIRCDisconnect);
}

void IrcRelay::onNumeric(int code)
{
    // Only numeric 1, the server's welcome, goes on. Each send must succeed before the next: a
    // failed login line stops the MODE and the JOIN.
    if (code != 1)
        return;
    const TIRCConfig& c = m_engine.config().IRC;
    if (c.QNetAuth) {
        if (!m_client.sendLine("PRIVMSG " + c.ABot + " :" + c.ACmd + " " + c.QUser + " " + c.QPass))
            return;
        if (!m_client.sendLine("MODE " + c.Nick + " +x"))
            return;
    }
    // The channel key is added only when one is set.
    m_client.sendLine(c.Key.isEmpty() ? "JOIN " + c.Channel : "JOIN " + c.Channel + " " + c.Key);
}

void IrcRelay::onJoined(const QByteArray& channel)
{
    consoleEvent("* Now talking in " + channel);
    // When NAMES cannot be sent, no OnIRCJoin event is raised.
    if (!m_client.sendLine("NAMES " + channel))
        return;
    m_engine.raiseGlobalEvent(EvOnIRCJoin, {"$CHANNEL_NAME"}, {channel});
}

void IrcRelay::onUserJoined(const QByteArray& nick, const QByteArray& channel)
{
    consoleEvent("* " + nick + " has joined " + channel);
}

void IrcRelay::onLeft(const QByteArray& channel)
{
    m_engine.raiseGlobalEvent(EvOnIRCPart, {"$CHANNEL_NAME"}, {channel});
}

void IrcRelay::onNames(const QByteArray&, const QList<QByteArray>& nicks)
{
    m_users = nicks;
    // The stored list is replaced by each names reply, not merged, and sorted before it is
    // published.
    std::sort(m_users.begin(), m_users.end());
    Q_EMIT usersChanged(m_users);
}

void IrcRelay::onError(const QByteArray& text)
{
    consoleEvent("* Error: " + text);
}

void IrcRelay::onLineReceived(const QByteArray& line)
{
    // Every line reaches the console; only lines cut as PRIVMSG go on to the scripts.
    m_console.append(line);
    IrcReceivedLine cut;
    if (!IrcReceivedLine::cut(line, cut))
        return;
    QList<QByteArray> names;
    QList<QByteArray> values;
    const QList<QByteArray> words = IrcReceivedLine::words(cut.message);
    // Words become $$1, $$2 and so on, each quoted back: `!kick "Big Bob"` gives $$1 `!kick` and
    // $$2 `"Big Bob"`.
    for (qsizetype i = 0; i < words.size(); ++i) {
        names.append("$$" + QByteArray::number(i + 1));
        values.append(IrcReceivedLine::quoted(words.at(i)));
    }
    names << "$SENDER_NAME"
          << "$SENDER_IDENT"
          << "$SENDER_HOST"
          << "$CHANNEL"
          << "$MESSAGE";
    values << cut.senderName << cut.senderIdent << cut.senderHost << cut.channel << cut.message;
    // The origin lives until the event has been raised.
    const SendOrigin origin("irc " + cut.senderName);
    m_engine.raiseGlobalEvent(EvOnIRCMessage, names, values);
}

} // namespace morva
