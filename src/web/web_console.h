#pragma once

#include "web/connection_guard.h"
#include "web/web_identity.h"

#include "config/config_global.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>

class QWebSocketServer;

namespace morva {

class AccountStore;
class Engine;
class LiveFeed;
class WebApi;
class WebListener;
class WebServer;

// The web console as the window and the headless runner see it: started from the [WEB] settings,
// stopped, and the port it listens on. It holds the HTTP server, its listening socket with the
// connection bounds, the WebSocket server of the live feed, the API with its sessions and the
// account file of the data directory.
class WebConsole final : public QObject {
    Q_OBJECT
public:
    WebConsole(Engine& engine, QObject* parent = nullptr);
    ~WebConsole() override;

    // Listens as the settings say (Enabled is the caller's to check). Empty when listening, else why
    // not: a bad address, a certificate or key that cannot be read, a non-loopback address without
    // TLS, a port in use. Port 0 takes a free port (tests), which port() tells. A running console is
    // stopped first.
    QString start(const TWebConfig& config);
    void stop();
    bool isListening() const;
    quint16 port() const;
    bool tls() const;
    // "http://127.0.0.1:8023/" while listening.
    QString url() const;

    // Bounds, for tests: set before start().
    void setLimits(const ConnectionGuard::Limits& limits) { m_limits = limits; }
    void setMaxConnections(int n) { m_maxConnections = n; }
    int openConnections() const;

    AccountStore& accounts() { return *m_accounts; }
    LiveFeed& feed() { return *m_feed; }
    // Null while stopped.
    WebApi* api() { return m_api.get(); }

private:
    void upgrade(ConnectionGuard& guard, QTcpSocket* socket, const HttpHead& head);
    void takeWebSocket();

    Engine& m_engine;
    std::unique_ptr<AccountStore> m_accounts;
    std::unique_ptr<LiveFeed> m_feed;
    std::unique_ptr<WebApi> m_api;
    std::unique_ptr<WebServer> m_http;
    WebListener* m_listener = nullptr; // the HTTP server's child
    std::unique_ptr<QWebSocketServer> m_ws;
    // Upgrades the WebSocket server is reading, by the peer's address and port: who, and the socket.
    QHash<QPair<QString, quint16>, QPair<WebIdentity, QPointer<QTcpSocket>>> m_upgrading;
    ConnectionGuard::Limits m_limits;
    int m_maxConnections = 256;
    bool m_tls = false;
    QString m_host;
};

} // namespace morva
