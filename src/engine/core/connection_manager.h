#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <optional>

namespace morva {

class EngineCore;
class ServerConnection;
class Timer;

// Opening and closing the slots' connections: the user's toggle, Connect All / Disconnect All, the
// start-up connect and the auto-reconnect, with their console, log and IRC texts in order.
class ConnectionManager final : public QObject {
    Q_OBJECT
public:
    explicit ConnectionManager(EngineCore& engine, QObject* parent = nullptr);
    ~ConnectionManager() override;

    // The connection bar's fields as typed for the current slot.
    struct Fields {
        QByteArray host;
        QByteArray port;
        QByteArray pass;
    };

    // The user's Connect / Disconnect of a slot (the button and Enter in the fields act on the current
    // one, the runner's #connect N on any), with the address as typed. False when the port text is not
    // a whole number (the user is told; nothing is written).
    bool toggle(int slot, const Fields& fields);
    bool connectSlot(int slot, const Fields& fields);
    void disconnectSlot(int slot);
    void connectAll(const Fields& currentFields);
    void disconnectAll();
    void connectAtStartup(int slot, bool willBeSelected);
    // Any other slot with its stored address ("Connect All", the runner's #connect N).
    void connectStored(int slot);
    void disconnectOther(int slot);

    // The poll found the connection broken, or the server rejected the password.
    void lostConnection(int slot);
    void passwordRejected(int slot);
    // Closing a tab or the program: close the connection, then "Session Close: " and an empty line; a
    // connect still under way ends as a failed one.
    void closeForTabRemoval(int slot);

    // Reads a port text as the program does; no value for anything that is not a whole number in range.
    static std::optional<quint16> parsePort(const QByteArray& text);

Q_SIGNALS:
    // Connection state of a slot changed (button captions, tab colours).
    void slotConnectionChanged(int slot);

private:
    enum class Attempt { User, Other, Startup, Retry };
    void startAttempt(int slot, Attempt kind);
    void abortAttempt(int slot);
    void wire(ServerConnection* c);
    void onConnected(ServerConnection* sender);
    void onConnectFailed(ServerConnection* sender);
    void onDisconnected(ServerConnection* sender, const QByteArray& host, quint16 port);
    void onRetryTick(Timer* timer);
    void writeConnecting(int slot);
    void writeFailure(int slot);

    EngineCore& m_engine;
    QHash<ServerConnection*, Attempt> m_attempts;
};

} // namespace morva
