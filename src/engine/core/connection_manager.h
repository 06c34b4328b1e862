#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <optional>

namespace morva {

class EngineCore;
class Server;
class ServerConnection;
class Timer;

// Opening and closing the servers' connections: the user's toggle, Connect All / Disconnect All, the
// start-up connect and the auto-reconnect, with their console, log and IRC texts in order.
class ConnectionManager final : public QObject {
    Q_OBJECT
public:
    explicit ConnectionManager(EngineCore& engine, QObject* parent = nullptr);
    ~ConnectionManager() override;

    // The connection bar's fields as typed for the current server.
    struct Fields {
        QByteArray host;
        QByteArray port;
        QByteArray pass;
    };

    // The user's Connect / Disconnect of a server (the button and Enter in the fields act on the current
    // one, the runner's #connect N on any), with the address as typed. False when the port text is not
    // a whole number (the user is told; nothing is written).
    bool toggle(int server, const Fields& fields);
    bool connectServer(int server, const Fields& fields);
    void disconnectServer(int server);
    void connectAll(const Fields& currentFields);
    void disconnectAll();
    void connectAtStartup(int server, bool willBeSelected);
    // Any other server with its stored address ("Connect All", the runner's #connect N).
    void connectStored(int server);
    void disconnectOther(int server);

    // The poll found the connection broken, or the server rejected the password.
    void lostConnection(int server);
    void passwordRejected(int server);
    // Closing a tab or the program: close the connection, then "Session Close: " and an empty line; a
    // connect still under way ends as a failed one.
    void closeForTabRemoval(int server);

    // The user disconnected the server (or its password was refused): it waits for the user.
    static bool waitsForUser(const Server& server);

    // Reads a port text as the program does; no value for anything that is not a whole number in range.
    static std::optional<quint16> parsePort(const QByteArray& text);

Q_SIGNALS:
    // Connection state of a server changed (button captions, tab colours).
    void serverConnectionChanged(int server);

private:
    enum class Attempt { User, Other, Startup, Retry };
    void startAttempt(int server, Attempt kind);
    void abortAttempt(int server);
    void wire(ServerConnection* c);
    void onConnected(ServerConnection* sender);
    void onConnectFailed(ServerConnection* sender);
    void onDisconnected(ServerConnection* sender, const QByteArray& host, quint16 port);
    void onRetryTick(Timer* timer);
    void writeConnecting(int server);
    // The failure line; a reason (the socket's) follows it on the console as a line of its own.
    void writeFailure(int server, const QString& reason = {});

    EngineCore& m_engine;
    QHash<ServerConnection*, Attempt> m_attempts;
};

} // namespace morva
