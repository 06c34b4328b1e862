/*
 * Serves the web console: it owns the account store and the live feed for its whole life and
 * rebuilds the API, the HTTP server, the listener and the WebSocket server on each start().
 * start() calls stop() first, so it also restarts. A request to upgrade to a WebSocket is checked
 * in upgrade(), parked in m_upgrading under the peer's address and port, and passed to the
 * WebSocket server; takeWebSocket() then matches each new socket to its caller by that key and
 * hands both to the live feed.
 */
#include "web/web_console.h"

#include "web/account_store.h"
#include "web/live_feed.h"
#include "web/role_policy.h"
#include "web/web_api.h"
#include "web/web_listener.h"
#include "web/web_server.h"

#include "root/engine.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sodium.h>

namespace morva {

namespace {

// A certificate chain and key read from PEM files, or why not.
QString loadTls(const TWebConfig& config, QSslConfiguration& out)
{
    const QString certFile = QString::fromLocal8Bit(config.CertFile);
    const QString keyFile = QString::fromLocal8Bit(config.KeyFile);
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull())
        return QStringLiteral("the certificate %1 cannot be read (a PEM certificate is needed)").arg(certFile);
    QFile f(keyFile);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("the key %1 cannot be read: %2").arg(keyFile, f.errorString());
    const QByteArray pem = f.readAll();
    QSslKey key;
    // A PEM key's algorithm is not known in advance, so EC, RSA and DSA are tried in turn and the
    // first that parses is kept.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        return QStringLiteral("the key %1 is not an unencrypted PEM private key").arg(keyFile);
    out = QSslConfiguration::defaultConfiguration();
    out.setLocalCertificateChain(chain);
    out.setPrivateKey(key);
    // Clients are not asked for certificates, and only TLS 1.2 or later is offered.
    out.setPeerVerifyMode(QSslSocket::VerifyNone);
    out.setProtocol(QSsl::TlsV1_2OrLater);
    return QString();
}

} // namespace

WebConsole::WebConsole(Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_accounts(std::make_unique<AccountStore>(AccountStore::defaultPath(engine.dataDir().root())))
    , m_feed(std::make_unique<LiveFeed>(engine))
{
    // libsodium must be initialized before use, and a failure here aborts the program through
    // qFatal.
    if (sodium_init() < 0)
        qFatal("libsodium could not be initialised");
}

WebConsole::~WebConsole()
{
    stop();
}

QString WebConsole::start(const TWebConfig& config)
{
    stop();
    QString host = QString::fromLatin1(config.Address).trimmed();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("127.0.0.1");
    const QHostAddress address(host);
    if (address.isNull())
        return QStringLiteral("the address \"%1\" is not an IP address").arg(host);
    // Setting either file turns TLS on, and then both files are required.
    const bool tls = !config.CertFile.isEmpty() || !config.KeyFile.isEmpty();
    QSslConfiguration ssl;
    if (tls) {
        if (config.CertFile.isEmpty() || config.KeyFile.isEmpty())
            return QStringLiteral("TLS needs both CertFile and KeyFile");
        if (const QString problem = loadTls(config, ssl); !problem.isEmpty())
            return problem;
    } else if (!address.isLoopback()) {
        return QStringLiteral("not serving the web console on %1 without TLS: passwords and session cookies would "
                              "cross the network readable by anyone on the way. Set CertFile and KeyFile in [WEB] "
                              "(`morva --make-cert` makes a pair to try), or use Address=127.0.0.1")
            .arg(host);
    }
    m_tls = tls;
    m_api = std::make_unique<WebApi>(m_engine, *m_accounts, m_feed.get(), config, tls);
    m_http = std::make_unique<WebServer>(
        [this](const QHttpServerRequest& request, const ReplyPtr& reply) { m_api->handle(request, reply); });
    m_listener = new WebListener(
        m_http.get(), m_limits,
        [this](ConnectionGuard& guard, QTcpSocket* socket, const HttpHead& head) { upgrade(guard, socket, head); });
    m_listener->setMaxConnections(m_maxConnections);
    if (tls)
        m_listener->setTls(ssl);
    // When listen fails, everything built so far is torn down, so isListening() stays false.
    if (!m_listener->listen(address, config.Port)) {
        const QString why = m_listener->errorString();
        delete m_listener;
        m_listener = nullptr;
        m_http.reset();
        m_api.reset();
        return QStringLiteral("cannot listen on %1 port %2: %3").arg(host).arg(config.Port).arg(why);
    }
    m_http->bind(m_listener);
    m_ws = std::make_unique<QWebSocketServer>(QStringLiteral("MORVA"), QWebSocketServer::NonSecureMode);
    connect(m_ws.get(), &QWebSocketServer::newConnection, this, &WebConsole::takeWebSocket);
    m_host = address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QString();
}

void WebConsole::stop()
{
    if (m_listener) {
        m_listener->close();
        m_listener->closeAll();
    }
    m_ws.reset();
    m_http.reset(); // and the listener with it
    m_listener = nullptr;
    m_api.reset();
    m_upgrading.clear();
}

bool WebConsole::isListening() const
{
    return m_listener && m_listener->isListening();
}

quint16 WebConsole::port() const
{
    return isListening() ? m_listener->serverPort() : 0;
}

bool WebConsole::tls() const
{
    // Reports false while not listening, whatever m_tls holds.
    return isListening() && m_tls;
}

QString WebConsole::url() const
{
    if (!isListening())
        return QString();
    return QStringLiteral("%1://%2:%3/")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), m_host)
        .arg(port());
}

int WebConsole::openConnections() const
{
    return m_listener ? m_listener->openConnections() : 0;
}

void WebConsole::upgrade(ConnectionGuard& guard, QTcpSocket* socket, const HttpHead& head)
{
    // The checks run in order: path, GET with an upgrade header, identity, origin, then the role's
    // right to read consoles.
    if (head.path() != "/api/live")
        return guard.refuse(404, "no WebSocket here");
    if (head.method != "GET" || head.value("upgrade").toLower() != "websocket")
        return guard.refuse(400, "only a WebSocket upgrade is taken here");
    const QByteArray authorization = head.value("authorization");
    const auto who = m_api->identify(head.value("cookie"), authorization);
    if (!who)
        return guard.refuse(401, "not logged in");
    // Cross-site WebSocket hijacking: a page of another site may open this socket with the user's
    // cookie; only the console's own pages may. A script with a token sends no cookie and may omit it.
    const QByteArray origin = head.value("origin");
    const QByteArray own = QByteArray(m_tls ? "https://" : "http://") + head.value("host").toLower();
    if ((origin.isNull() && !who->token) || (!origin.isNull() && origin.toLower() != own))
        return guard.refuse(403, "the WebSocket's origin is not this console");
    if (!allows(who->role, WebAction::ReadConsole))
        return guard.refuse(403, "the role may not watch the consoles");
    // The entry is keyed by the peer's address and port, so takeWebSocket can find the caller of
    // the upgraded socket. It is removed when the socket is destroyed.
    m_upgrading.insert({socket->peerAddress().toString(), socket->peerPort()}, {*who, socket});
    const auto key = qMakePair(socket->peerAddress().toString(), socket->peerPort());
    connect(socket, &QObject::destroyed, this, [this, key] { m_upgrading.remove(key); });
    // The guard and the listener give the socket up before the WebSocket server takes it over.
    guard.handOver();
    m_listener->release(socket);
    m_ws->handleConnection(socket);
}

void WebConsole::takeWebSocket()
{
    while (QWebSocket* ws = m_ws->nextPendingConnection()) {
        const auto [who, socket] = m_upgrading.take({ws->peerAddress().toString(), ws->peerPort()});
        // A socket with no parked entry yields a default pair with an empty user, and it is
        // aborted.
        if (who.user.isEmpty()) {
            ws->abort();
            ws->deleteLater();
            continue;
        }
        m_feed->addClient(ws, who, socket);
    }
}

} // namespace morva
