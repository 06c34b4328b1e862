#pragma once

#include "web/login_guard.h"
#include "web/role_policy.h"
#include "web/session_store.h"
#include "web/web_identity.h"
#include "web/web_reply.h"

#include "config/config_global.h"
#include "core/moderation_records.h"

#include <QJsonObject>
#include <QObject>
#include <QThreadPool>
#include <QUrlQuery>

#include <optional>

class QHttpServerRequest;

namespace morva {

class AccountStore;
class Engine;
class LiveFeed;

// The console's /api calls (docs/WEB.md): who is asking (a session cookie with its CSRF token, or an
// API token), whether the role may, and the answer. Every call is checked here against the role;
// the pages only hide what a role cannot do.
class WebApi final : public QObject {
    Q_OBJECT
public:
    WebApi(Engine& engine, AccountStore& accounts, LiveFeed* feed, const TWebConfig& config, bool tls,
           QObject* parent = nullptr);
    ~WebApi() override;

    // The request is only read during the call; the reply may be written later.
    void handle(const QHttpServerRequest& request, const ReplyPtr& reply);

    // Who the headers speak for: a live session of the cookie, or a valid API token (read again when
    // the account file changed). `session` gets the session when it was one.
    std::optional<WebIdentity> identify(const QByteArray& cookieHeader, const QByteArray& authorization,
                                        const SessionStore::Session** session = nullptr);

    SessionStore& sessions() { return m_sessions; }
    LoginGuard& loginGuard() { return m_loginGuard; }
    // Logins whose password is being checked; past MaxPendingLogins a login is answered 503.
    int pendingLogins() const { return m_pendingLogins; }
    static constexpr int MaxPendingLogins = 16;

    // Seconds since the epoch, of the engine's clock.
    qint64 now() const;
    QDateTime nowUtc() const;

    // The value of the cookie `name` in a Cookie header; empty when absent.
    static QByteArray cookieValue(const QByteArray& header, const QByteArray& name);
    static constexpr const char* CookieName = "morva_session";

    // Whether a metrics scrape is served: 0, or the status that refuses it (403 from elsewhere with no
    // MetricsToken, 401 without the right bearer token). Loopback callers need no token; the token
    // is compared in constant time.
    static int metricsRefusal(bool loopback, const QByteArray& token, const QByteArray& authorization);

private:
    struct Call {
        QByteArray method;
        QStringList path; // after "/api/"
        QUrlQuery query;
        QByteArray body;
        QByteArray address;
        WebIdentity who;
        ReplyPtr reply;
        QJsonObject json; // the body, for calls that take one
    };

    bool permitted(const Call& c, WebAction action);
    // Whether the caller may act on the tab's server (its groups share one with the caller's, or the
    // caller has no group limit); answers 403 when not.
    bool mayActOnTab(const Call& c, int tab);
    // Whether the caller may send to this group ("all" only without a group limit); 403 when not.
    bool mayActOnGroup(const Call& c, const QString& group);
    bool parseBody(Call& c);
    void audit(const QByteArray& origin, const QByteArray& text);
    void reloadAccounts();

    // web_api_metrics.cpp: GET /metrics, when [WEB] Metrics is on.
    void metrics(const QHttpServerRequest& request, const ReplyPtr& reply);
    // web_api_login.cpp
    void login(Call c);
    void finishLogin(Call c, const QString& user, bool exists, bool passwordOk);
    void logout(const Call& c, const QByteArray& cookie);
    void me(const Call& c, const SessionStore::Session* session);
    // web_api_servers.cpp
    void servers(const Call& c);
    // web_api_settings.cpp
    void serverSettings(const Call& c, int tab);
    void scripts(const Call& c);
    // web_api_history.cpp
    void history(const Call& c);
    // web_api_charts.cpp
    void charts(const Call& c);
    // web_api_moderation.cpp
    void moderation(const Call& c); // bans, exemptions, watchlist
    void notes(const Call& c);
    void answer(const Call& c, const ModOutcome& outcome);
    // web_api_accounts.cpp
    void accounts(const Call& c);
    void tokens(const Call& c);
    bool saveAccounts(const Call& c);

    Engine& m_engine;
    AccountStore& m_accounts;
    LiveFeed* m_feed;
    TWebConfig m_config;
    bool m_tls;
    SessionStore m_sessions;
    LoginGuard m_loginGuard;
    QThreadPool m_pool; // password checks: Argon2 is slow on purpose, so never on the event loop
    int m_pendingLogins = 0;
    QString m_accountsStamp; // the account file's size and time when last read
};

} // namespace morva
