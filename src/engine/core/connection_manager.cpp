#include "core/connection_manager.h"

#include "core/engine_core.h"
#include "core/refresh_view.h"
#include "core/send_origin.h"
#include "core/server_connection.h"

namespace morva {

namespace {
constexpr int UserDisconnectedTag = 101;
}

ConnectionManager::ConnectionManager(EngineCore& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    SlotTable& slots = m_engine.slots();
    connect(&slots, &SlotTable::slotCreated, this, [this](int i) {
        TServerList& s = m_engine.slots().at(i);
        wire(s.Client.get());
        Timer* retry = s.RetryTimer.get();
        connect(retry, &Timer::timeout, this, [this, retry] { onRetryTick(retry); });
    });
}

ConnectionManager::~ConnectionManager() = default;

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
    connect(c, &ServerConnection::disconnected, this, [this, c] { onDisconnected(c, c->host(), c->port()); });
}

void ConnectionManager::writeConnecting(int slot)
{
    const TServerList& s = m_engine.slots().at(slot);
    const QByteArray line = m_engine.timePrefix() + "Connecting to " + s.Client->host() + ":" +
                            QByteArray::number(s.Client->port()) + "...";
    s.Console->append(line);
    m_engine.logLine(slot, "Session Start: " + m_engine.sessionDate());
    m_engine.logLine(slot, line);
}

void ConnectionManager::writeFailure(int slot)
{
    const QByteArray line = m_engine.timePrefix() + "Connection failed.";
    m_engine.slots().at(slot).Console->append(line);
    m_engine.logLine(slot, line);
    m_engine.logSessionClose(slot);
}

void ConnectionManager::startAttempt(int slot, Attempt kind)
{
    TServerList& s = m_engine.slots().at(slot);
    writeConnecting(slot);
    m_attempts.insert(s.Client.get(), kind);
    s.Client->open();
    Q_EMIT slotConnectionChanged(slot);
}

bool ConnectionManager::toggle(int slot, const Fields& fields)
{
    if (!m_engine.slots().valid(slot))
        return true;
    const TServerList& s = m_engine.slots().at(slot);
    if (s.Client->isOpen() || s.Client->isConnecting()) {
        disconnectSlot(slot);
        return true;
    }
    return connectSlot(slot, fields);
}

bool ConnectionManager::connectSlot(int slot, const Fields& fields)
{
    if (!m_engine.slots().valid(slot))
        return true;
    TServerList& s = m_engine.slots().at(slot);
    if (s.Client->isOpen() || s.Client->isConnecting())
        return true;
    const auto port = parsePort(fields.port);
    if (!port) {
        const QByteArray text = "'" + fields.port + "' is not a valid integer value";
        m_engine.prompter().message(Prompter::Kind::Error, text);
        return false;
    }
    s.Client->setHost(fields.host);
    s.Client->setPort(*port);
    s.Pass = fields.pass;
    const QByteArray endpoint = s.Client->host() + ":" + QByteArray::number(s.Client->port());
    m_engine.announceToChannel("Connecting to " + endpoint + "...");
    s.RetryTimer->tag = 0;
    startAttempt(slot, Attempt::User);
    return true;
}

void ConnectionManager::disconnectSlot(int slot)
{
    if (!m_engine.slots().valid(slot))
        return;
    TServerList& s = m_engine.slots().at(slot);
    if (s.Client->isConnecting()) {
        s.RetryTimer->tag = UserDisconnectedTag;
        abortAttempt(slot);
        return;
    }
    if (!s.Client->isOpen())
        return;
    const QByteArray host = s.Client->host();
    s.Client->close();
    // The slot may have moved or vanished inside the notification's script; find it again.
    const int now = m_engine.slots().indexOf(s.Client.get());
    if (now < 0)
        return;
    TServerList& t = m_engine.slots().at(now);
    t.RetryTimer->tag = UserDisconnectedTag;
    m_engine.announceToChannel("Disconnected from " + host);
    const QByteArray line = m_engine.timePrefix() + "Disconnected from " + host;
    t.Console->append(line);
    m_engine.logLine(now, line);
    m_engine.logSessionClose(now);
    if (now == m_engine.slots().current())
        m_engine.refreshView().clearPlayers();
    Q_EMIT slotConnectionChanged(now);
}

void ConnectionManager::abortAttempt(int slot)
{
    // Giving up a pending connect ends that attempt as a failed one, so its session is closed.
    TServerList& s = m_engine.slots().at(slot);
    m_attempts.remove(s.Client.get());
    s.Client->close();
    writeFailure(slot);
    Q_EMIT slotConnectionChanged(slot);
}

void ConnectionManager::connectStored(int slot)
{
    if (!m_engine.slots().valid(slot))
        return;
    const TServerList& s = m_engine.slots().at(slot);
    if (s.Client->isOpen() || s.Client->isConnecting())
        return;
    startAttempt(slot, Attempt::Other);
}

void ConnectionManager::disconnectOther(int slot)
{
    if (!m_engine.slots().valid(slot))
        return;
    TServerList& s = m_engine.slots().at(slot);
    if (!s.Client->isOpen())
        return;
    ServerConnection* c = s.Client.get();
    const QByteArray host = c->host();
    c->close();
    const int now = m_engine.slots().indexOf(c);
    if (now < 0)
        return;
    const QByteArray line = m_engine.timePrefix() + "Disconnected from " + host;
    m_engine.slots().at(now).Console->append(line);
    m_engine.logLine(now, line);
    m_engine.logSessionClose(now);
    Q_EMIT slotConnectionChanged(now);
}

void ConnectionManager::connectAll(const Fields& currentFields)
{
    SlotTable& slots = m_engine.slots();
    for (int i = 0; i < slots.count(); ++i) {
        if (i == slots.current())
            connectSlot(i, currentFields);
        else
            connectStored(i);
    }
}

void ConnectionManager::disconnectAll()
{
    SlotTable& slots = m_engine.slots();
    for (int i = 0; i < slots.count(); ++i) {
        // A connect still under way (start-up, auto-retry, Connect All) ends too, or it would
        // connect after the user asked for every server to be closed.
        const bool pending = slots.at(i).Client->isConnecting();
        if (!slots.at(i).Client->isOpen() && !pending)
            continue;
        if (i == slots.current())
            disconnectSlot(i);
        else if (pending)
            abortAttempt(i);
        else
            disconnectOther(i);
    }
}

void ConnectionManager::connectAtStartup(int slot, bool willBeSelected)
{
    if (!m_engine.slots().valid(slot))
        return;
    Q_UNUSED(willBeSelected); // the window shows a connecting slot as connected
    startAttempt(slot, Attempt::Startup);
}

void ConnectionManager::onConnected(ServerConnection* sender)
{
    m_attempts.remove(sender);
    SlotTable& slots = m_engine.slots();
    for (int i : slots.slotsByEndpoint(sender->host(), sender->port())) {
        TServerList& s = slots.at(i);
        s.RetryTimer->setEnabled(false);
        const SendOrigin origin(SendOrigin::Login);
        // The settings' queries follow once the server's first line has named its dialect.
        if (sender->sendLine(s.Pass) && sender->sendLine("REFRESHX"))
            sender->oweOpeningQueries();
        if (i == slots.current())
            m_engine.refreshView().clearPlayers();
        Q_EMIT slotConnectionChanged(i);
    }
}

void ConnectionManager::onConnectFailed(ServerConnection* sender)
{
    const Attempt kind = m_attempts.take(sender);
    const int slot = m_engine.slots().indexOf(sender);
    if (slot < 0)
        return;
    writeFailure(slot);
    // The user asked for this one, wherever they have gone since.
    if (kind == Attempt::User)
        m_engine.announceToChannel("Connection to " + sender->host() + ":" + QByteArray::number(sender->port()) +
                                   " failed.");
    Q_EMIT slotConnectionChanged(slot);
}

void ConnectionManager::onDisconnected(ServerConnection* sender, const QByteArray& host, quint16 port)
{
    SlotTable& slots = m_engine.slots();
    const int senderSlot = slots.indexOf(sender);
    for (int i : slots.slotsByEndpoint(host, port)) {
        if (!slots.valid(i))
            break;
        TServerList& s = slots.at(i);
        // The player count goes with the connection.
        slots.setCaption(i, s.Name);
        m_engine.raiseSlotEvent(i, EvOnDisconnect, {"$SERVER_IP", "$SERVER_PORT"}, {host, QByteArray::number(port)});
        if (!slots.valid(i))
            break;
        if (slots.at(i).AutoRetry) {
            slots.at(i).RetryTimer->setEnabled(true);
            break;
        }
    }
    const TServerList& cur = slots.currentSlot();
    if (cur.Client->host() == host && cur.Client->port() == port)
        m_engine.refreshView().clearForDisconnected();
    if (senderSlot >= 0)
        Q_EMIT slotConnectionChanged(senderSlot);
}

void ConnectionManager::onRetryTick(Timer* timer)
{
    const int slot = m_engine.slots().indexOfRetryTimer(timer);
    if (slot < 0 || timer->tag == UserDisconnectedTag)
        return;
    const TServerList& s = m_engine.slots().at(slot);
    // With connects that do not block, a tick can meet an attempt still under way; it waits its turn.
    if (s.Client->isOpen() || s.Client->isConnecting())
        return;
    startAttempt(slot, Attempt::Retry);
}

void ConnectionManager::lostConnection(int slot)
{
    SlotTable& slots = m_engine.slots();
    if (!slots.valid(slot))
        return;
    TServerList& s = slots.at(slot);
    const QByteArray line = m_engine.timePrefix() + "Connection to the server lost";
    s.Console->append(line);
    m_engine.logLine(slot, line);
    m_engine.logSessionClose(slot);
    if (slot == slots.current())
        m_engine.refreshView().clearPlayers();
    s.Client->close();
}

void ConnectionManager::passwordRejected(int slot)
{
    if (!m_engine.slots().valid(slot))
        return;
    // The same password would be refused again (and a server may ban an address that keeps
    // guessing): the automatic reconnect waits for the user, as after a Disconnect.
    TServerList& s = m_engine.slots().at(slot);
    s.RetryTimer->tag = UserDisconnectedTag;
    s.Client->close();
}

void ConnectionManager::closeForTabRemoval(int slot)
{
    if (!m_engine.slots().valid(slot))
        return;
    ServerConnection* c = m_engine.slots().at(slot).Client.get();
    if (c->isConnecting()) {
        abortAttempt(slot);
        return;
    }
    if (!c->isOpen())
        return;
    c->close();
    const int now = m_engine.slots().indexOf(c);
    if (now >= 0)
        m_engine.logSessionClose(now);
}

} // namespace morva
