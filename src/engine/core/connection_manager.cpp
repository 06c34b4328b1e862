/*
 * Opens and closes server connections and reacts to their signals. Each server is wired as
 * ServerTable creates it: its connection's connected, failed and disconnected signals and its
 * retry timer's ticks. m_attempts records each pending attempt's kind, so a failure knows whether
 * the user asked for it; the retry timer's tag marks a server held disconnected until the user
 * connects it again. Closing a connection or raising an event can run scripts that move or remove
 * servers, so indexes are looked up again from the connection pointer afterwards.
 */
#include "core/connection_manager.h"

#include "core/engine_core.h"
#include "core/refresh_view.h"
#include "core/send_origin.h"
#include "core/server_connection.h"
#include "core/server_console.h"

namespace morva {

namespace {
// The retry timer tag that holds a server for the user; a connect resets it to 0, which lets ticks
// retry again.
constexpr int UserDisconnectedTag = 101;
}

ConnectionManager::ConnectionManager(EngineCore& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    ServerTable& servers = m_engine.servers();
    // The lambda keeps the timer pointer, not the index, so onRetryTick looks the server up afresh
    // and a server moved since still gets its own ticks.
    connect(&servers, &ServerTable::serverCreated, this, [this](int i) {
        Server& s = m_engine.servers().at(i);
        wire(&s.connection());
        Timer* retry = &s.retryTimer();
        connect(retry, &Timer::timeout, this, [this, retry] { onRetryTick(retry); });
    });
}

ConnectionManager::~ConnectionManager() = default;

// Only the tag is read, whether the timer is running or not.
bool ConnectionManager::waitsForUser(const Server& server)
{
    return server.retryTimer().tag == UserDisconnectedTag;
}

// Whitespace is trimmed first: " 8080 " gives 8080 and "0" is accepted, while "65536" or "80a"
// give no value.
std::optional<quint16> ConnectionManager::parsePort(const QByteArray& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < 0 || v > 65535)
        return std::nullopt;
    return quint16(v);
}

void ConnectionManager::wire(ServerConnection* c)
{
    connect(c, &ServerConnection::connected, this, [this, c] { onConnected(c); });
    connect(c, &ServerConnection::connectFailed, this, [this, c] { onConnectFailed(c); });
    // Host and port are read when the signal arrives and passed on, because onDisconnected matches
    // servers by endpoint.
    connect(c, &ServerConnection::disconnected, this, [this, c] { onDisconnected(c, c->host(), c->port()); });
}

// The log gets "Session Start:" ahead of the connecting line; the console gets only the line.
void ConnectionManager::writeConnecting(int server)
{
    const Server& s = m_engine.servers().at(server);
    const QByteArray line = m_engine.timePrefix() + "Connecting to " + s.connection().host() + ":" +
                            QByteArray::number(s.connection().port()) + "...";
    s.console().append(line);
    m_engine.logLine(server, "Session Start: " + m_engine.sessionDate());
    m_engine.logLine(server, line);
}

void ConnectionManager::writeFailure(int server, const QString& reason)
{
    const QByteArray line = m_engine.timePrefix() + "Connection failed.";
    ServerConsole& console = m_engine.servers().at(server).console();
    console.append(line);
    // Only the console (and so the headless output) says why: the session log keeps its block of
    // failure line, "Session Close: " and an empty line.
    if (!reason.isEmpty())
        console.append(m_engine.timePrefix() + "Reason: " + reason.toUtf8());
    m_engine.logLine(server, line);
    m_engine.logSessionClose(server);
}

// The kind is recorded before open(), so onConnectFailed can take it whenever the failure is
// reported.
void ConnectionManager::startAttempt(int server, Attempt kind)
{
    Server& s = m_engine.servers().at(server);
    writeConnecting(server);
    m_attempts.insert(&s.connection(), kind);
    s.connection().open();
    Q_EMIT serverConnectionChanged(server);
}

bool ConnectionManager::toggle(int server, const Fields& fields)
{
    // An invalid index returns true, because false means only that the port text was refused.
    if (!m_engine.servers().valid(server))
        return true;
    const Server& s = m_engine.servers().at(server);
    // A pending connect counts as open here, so toggling during an attempt aborts it.
    if (s.connection().isOpen() || s.connection().isConnecting()) {
        disconnectServer(server);
        return true;
    }
    return connectServer(server, fields);
}

bool ConnectionManager::connectServer(int server, const Fields& fields)
{
    if (!m_engine.servers().valid(server))
        return true;
    Server& s = m_engine.servers().at(server);
    if (s.connection().isOpen() || s.connection().isConnecting())
        return true;
    // The port is checked before anything changes, so a bad one, such as "80x", leaves the
    // endpoint, console and log untouched.
    const auto port = parsePort(fields.port);
    if (!port) {
        const QByteArray text = "'" + fields.port + "' is not a valid integer value";
        m_engine.prompter().message(Prompter::Kind::Error, text);
        return false;
    }
    s.setEndpoint(fields.host, *port, fields.pass);
    const QByteArray endpoint = s.connection().host() + ":" + QByteArray::number(s.connection().port());
    m_engine.announceToChannel("Connecting to " + endpoint + "...");
    // Clearing the tag lifts a hold set by an earlier Disconnect or refused password.
    s.retryTimer().tag = 0;
    startAttempt(server, Attempt::User);
    return true;
}

void ConnectionManager::disconnectServer(int server)
{
    if (!m_engine.servers().valid(server))
        return;
    Server& s = m_engine.servers().at(server);
    // The tag is set before the abort, so the retry timer does not start the attempt again.
    if (s.connection().isConnecting()) {
        s.retryTimer().tag = UserDisconnectedTag;
        abortAttempt(server);
        return;
    }
    if (!s.connection().isOpen())
        return;
    const QByteArray host = s.connection().host();
    s.connection().close();
    // The server may have moved or vanished inside the notification's script; find it again.
    const int now = m_engine.servers().indexOf(&s.connection());
    if (now < 0)
        return;
    Server& t = m_engine.servers().at(now);
    // The hold goes on the server as found again after the close, not on the old index.
    t.retryTimer().tag = UserDisconnectedTag;
    m_engine.announceToChannel("Disconnected from " + host);
    const QByteArray line = m_engine.timePrefix() + "Disconnected from " + host;
    t.console().append(line);
    m_engine.logLine(now, line);
    m_engine.logSessionClose(now);
    // The player list is cleared only when this server is the one shown.
    if (now == m_engine.servers().current())
        m_engine.refreshView().clearPlayers();
    Q_EMIT serverConnectionChanged(now);
}

void ConnectionManager::abortAttempt(int server)
{
    // Giving up a pending connect ends that attempt as a failed one, so its session is closed.
    Server& s = m_engine.servers().at(server);
    m_attempts.remove(&s.connection());
    s.connection().close();
    // No reason is passed: the console shows "Connection failed." alone, and the log gets its
    // failure block.
    writeFailure(server);
    Q_EMIT serverConnectionChanged(server);
}

void ConnectionManager::connectStored(int server)
{
    if (!m_engine.servers().valid(server))
        return;
    const Server& s = m_engine.servers().at(server);
    if (s.connection().isOpen() || s.connection().isConnecting())
        return;
    startAttempt(server, Attempt::Other);
}

void ConnectionManager::disconnectOther(int server)
{
    if (!m_engine.servers().valid(server))
        return;
    Server& s = m_engine.servers().at(server);
    if (!s.connection().isOpen())
        return;
    ServerConnection* c = &s.connection();
    const QByteArray host = c->host();
    c->close();
    const int now = m_engine.servers().indexOf(c);
    if (now < 0)
        return;
    const QByteArray line = m_engine.timePrefix() + "Disconnected from " + host;
    m_engine.servers().at(now).console().append(line);
    m_engine.logLine(now, line);
    m_engine.logSessionClose(now);
    Q_EMIT serverConnectionChanged(now);
}

// Only the current server uses the typed fields and may raise the port error; the others use their
// stored address, and the callees skip any already open or connecting.
void ConnectionManager::connectAll(const Fields& currentFields)
{
    ServerTable& servers = m_engine.servers();
    for (int i = 0; i < servers.count(); ++i) {
        if (i == servers.current())
            connectServer(i, currentFields);
        else
            connectStored(i);
    }
}

void ConnectionManager::disconnectAll()
{
    ServerTable& servers = m_engine.servers();
    for (int i = 0; i < servers.count(); ++i) {
        // A connect still under way (start-up, auto-retry, Connect All) ends too, or it would
        // connect after the user asked for every server to be closed.
        const bool pending = servers.at(i).connection().isConnecting();
        if (!servers.at(i).connection().isOpen() && !pending)
            continue;
        // Only the current server goes through disconnectServer, which also announces on IRC and
        // sets the user hold; the others close without either.
        if (i == servers.current())
            disconnectServer(i);
        else if (pending)
            abortAttempt(i);
        else
            disconnectOther(i);
    }
}

void ConnectionManager::connectAtStartup(int server, bool willBeSelected)
{
    if (!m_engine.servers().valid(server))
        return;
    Q_UNUSED(willBeSelected); // the window shows a connecting server as connected
    startAttempt(server, Attempt::Startup);
}

void ConnectionManager::onConnected(ServerConnection* sender)
{
    // Every server sharing this host and port is treated as connected, not only the one whose
    // connection sent the signal.
    m_attempts.remove(sender);
    ServerTable& servers = m_engine.servers();
    for (int i : servers.serversByEndpoint(sender->host(), sender->port())) {
        Server& s = servers.at(i);
        s.retryTimer().setEnabled(false);
        // Connected again (Connect All, #connect N): no longer held disconnected by the user.
        s.retryTimer().tag = 0;
        s.stats().connected(m_engine.clock().now());
        // The password is sent first, then REFRESHX; the opening queries are owed only when both
        // lines went out.
        const SendOrigin origin(SendOrigin::Login);
        // The settings' queries follow once the server's first line has named its dialect.
        if (sender->sendLine(s.password()) && sender->sendLine("REFRESHX"))
            sender->oweOpeningQueries();
        if (i == servers.current())
            m_engine.refreshView().clearPlayers();
        Q_EMIT serverConnectionChanged(i);
    }
}

void ConnectionManager::onConnectFailed(ServerConnection* sender)
{
    // Taking the entry ends the attempt's record whether or not the server still exists.
    const Attempt kind = m_attempts.take(sender);
    const int server = m_engine.servers().indexOf(sender);
    if (server < 0)
        return;
    writeFailure(server, sender->failureReason());
    // The user asked for this one, wherever they have gone since.
    if (kind == Attempt::User)
        m_engine.announceToChannel("Connection to " + sender->host() + ":" + QByteArray::number(sender->port()) +
                                   " failed.");
    Q_EMIT serverConnectionChanged(server);
}

void ConnectionManager::onDisconnected(ServerConnection* sender, const QByteArray& host, quint16 port)
{
    ServerTable& servers = m_engine.servers();
    const int senderServer = servers.indexOf(sender);
    // The loop stops at the first server with auto-retry, so only one retry timer is armed per
    // endpoint, and it also stops once a script has left the index invalid.
    for (int i : servers.serversByEndpoint(host, port)) {
        if (!servers.valid(i))
            break;
        Server& s = servers.at(i);
        // The player count goes with the connection.
        s.setCaption(s.name());
        // The event can run a script, which is why the index is checked again right after.
        m_engine.raiseServerEvent(i, EvOnDisconnect, {"$SERVER_IP", "$SERVER_PORT"}, {host, QByteArray::number(port)});
        if (!servers.valid(i))
            break;
        if (servers.at(i).autoRetry()) {
            servers.at(i).retryTimer().setEnabled(true);
            break;
        }
    }
    // The current server is matched by endpoint, so its view clears even when it is not the
    // sender's own server.
    const Server& cur = servers.currentServer();
    if (cur.connection().host() == host && cur.connection().port() == port)
        m_engine.refreshView().clearForDisconnected();
    // The index was taken before the loop, when scripts had not yet run.
    if (senderServer >= 0)
        Q_EMIT serverConnectionChanged(senderServer);
}

void ConnectionManager::onRetryTick(Timer* timer)
{
    // Ticks of a timer no server owns, or of a server held for the user, do nothing.
    const int server = m_engine.servers().indexOfRetryTimer(timer);
    if (server < 0 || timer->tag == UserDisconnectedTag)
        return;
    const Server& s = m_engine.servers().at(server);
    // With connects that do not block, a tick can meet an attempt still under way; it waits its turn.
    if (s.connection().isOpen() || s.connection().isConnecting())
        return;
    startAttempt(server, Attempt::Retry);
}

// The texts and the session close are written before the connection is closed.
void ConnectionManager::lostConnection(int server)
{
    ServerTable& servers = m_engine.servers();
    if (!servers.valid(server))
        return;
    Server& s = servers.at(server);
    const QByteArray line = m_engine.timePrefix() + "Connection to the server lost";
    s.console().append(line);
    m_engine.logLine(server, line);
    m_engine.logSessionClose(server);
    if (server == servers.current())
        m_engine.refreshView().clearPlayers();
    s.connection().close();
}

void ConnectionManager::passwordRejected(int server)
{
    if (!m_engine.servers().valid(server))
        return;
    // The same password would be refused again (and a server may ban an address that keeps
    // guessing): the automatic reconnect waits for the user, as after a Disconnect.
    Server& s = m_engine.servers().at(server);
    // onDisconnected may still arm the retry timer, but onRetryTick ignores ticks while this tag
    // is set.
    s.retryTimer().tag = UserDisconnectedTag;
    s.connection().close();
}

void ConnectionManager::closeForTabRemoval(int server)
{
    if (!m_engine.servers().valid(server))
        return;
    ServerConnection* c = &m_engine.servers().at(server).connection();
    // A pending connect ends as a failed attempt, which writes its own session close.
    if (c->isConnecting()) {
        abortAttempt(server);
        return;
    }
    if (!c->isOpen())
        return;
    c->close();
    // Only the session close is logged: no "Disconnected from" line on the console or IRC.
    const int now = m_engine.servers().indexOf(c);
    if (now >= 0)
        m_engine.logSessionClose(now);
}

} // namespace morva
