/*
 * Routes every web console request. handle turns the request into a Call and answers /metrics and
 * login before any identity is needed. It then identifies the caller by bearer token or session
 * cookie, checks the CSRF token and JSON body of changing calls, and dispatches by the first path
 * segment. permitted, mayActOnTab and mayActOnGroup send the 403 themselves, so a caller only
 * needs to return when they fail.
 */
#include "web/web_api.h"

#include "web/account_store.h"

#include "core/acting_admin.h"
#include "core/send_origin.h"
#include "core/server_groups.h"
#include "core/server_table.h"
#include "history/history.h"
#include "root/engine.h"

#include <QFileInfo>
#include <QHttpServerRequest>
#include <QJsonDocument>

namespace morva {

WebApi::WebApi(Engine& engine, AccountStore& accounts, LiveFeed* feed, const TWebConfig& config, bool tls,
               QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_accounts(accounts)
    , m_feed(feed)
    , m_config(config)
    , m_tls(tls)
{
    // Each check takes Argon2's memory: two at a time at most.
    m_pool.setMaxThreadCount(2);
    // The accounts are read once here; later calls reread them only when the file's stamp differs.
    reloadAccounts();
}

WebApi::~WebApi()
{
    // A check still running answers into nothing: this object is gone by then.
    m_pool.clear();
    // clear drops checks that have not started yet. waitForDone then blocks until the running ones
    // end, before this object's members are destroyed.
    m_pool.waitForDone();
}

qint64 WebApi::now() const
{
    return m_engine.clock().now().toSecsSinceEpoch();
}

QDateTime WebApi::nowUtc() const
{
    return m_engine.clock().now().toUTC();
}

QByteArray WebApi::cookieValue(const QByteArray& header, const QByteArray& name)
{
    // The first part that begins with the name and "=" wins: for the header "a=1; sid=xyz" and the
    // name "sid", the value is "xyz". A part "xsid=1" does not match, because it does not start
    // with "sid=".
    for (const QByteArray& part : header.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.startsWith(name + '='))
            return p.mid(name.size() + 1);
    }
    return QByteArray();
}

void WebApi::reloadAccounts()
{
    // The command-line tools change the file while the service runs: read it again when it changed.
    const QFileInfo info(m_accounts.path());
    const QString stamp = info.exists() ? QString::number(info.size()) + QLatin1Char(' ') +
                                              QString::number(info.lastModified().toMSecsSinceEpoch())
                                        : QString();
    // A missing file gives an empty stamp, which never counts as unchanged, so every call tries to
    // load again. A failed load keeps the old stamp, so the next call retries too.
    if (stamp == m_accountsStamp && !stamp.isEmpty())
        return;
    QString error;
    if (m_accounts.load(error))
        m_accountsStamp = stamp;
}

std::optional<WebIdentity> WebApi::identify(const QByteArray& cookieHeader, const QByteArray& authorization,
                                            const SessionStore::Session** session)
{
    if (session)
        *session = nullptr;
    if (authorization.startsWith("Bearer ")) {
        reloadAccounts();
        // The seven characters of "Bearer " are skipped before the token is checked. A token
        // carries its own role and groups and needs no session.
        const auto token = m_accounts.checkToken(authorization.mid(7).trimmed(), nowUtc());
        if (!token)
            return std::nullopt;
        return WebIdentity{token->name.toUtf8(), token->role, true, token->groups};
    }
    // Any other Authorization scheme is refused outright rather than falling back to the cookie.
    if (!authorization.isEmpty())
        return std::nullopt;
    const SessionStore::Session* s = m_sessions.find(cookieValue(cookieHeader, CookieName), now());
    if (!s)
        return std::nullopt;
    // An account removed by the command-line tools ends its sessions; a changed role counts at once.
    reloadAccounts();
    // Only the user name comes from the session. A missing account also clears every other session
    // of that user.
    const auto account = m_accounts.find(QString::fromUtf8(s->who.user));
    if (!account) {
        m_sessions.removeUser(s->who.user);
        return std::nullopt;
    }
    // The session is handed out only on the cookie path, so handle's CSRF check never applies to
    // bearer tokens.
    if (session)
        *session = s;
    WebIdentity who = s->who;
    who.role = account->role;
    who.groups = account->groups;
    return who;
}

void WebApi::audit(const QByteArray& origin, const QByteArray& text)
{
    if (History* h = m_engine.history())
        h->recordEvent(origin, text);
}

bool WebApi::permitted(const Call& c, WebAction action)
{
    if (allows(c.who.role, action))
        return true;
    c.reply->error(403, QStringLiteral("the role %1 may not do this").arg(QString::fromLatin1(roleName(c.who.role))));
    return false;
}

namespace {

QString limitRefusal(const WebIdentity& who)
{
    return QStringLiteral("%1 may act only on servers of the groups %2")
        .arg(QString::fromUtf8(who.user), who.groups.join(QStringLiteral(", ")));
}

} // namespace

bool WebApi::mayActOnTab(const Call& c, int tab)
{
    const ServerTable& servers = m_engine.servers();
    // A tab outside the table is judged with an empty group list, so the actor's mayActOn decides
    // it.
    if (c.who.actor(m_config).mayActOn(servers.valid(tab - 1) ? servers.at(tab - 1).groups() : QStringList()))
        return true;
    c.reply->error(403, limitRefusal(c.who));
    return false;
}

bool WebApi::mayActOnGroup(const Call& c, const QString& group)
{
    const Actor actor = c.who.actor(m_config);
    // The all-servers group is open only to an actor with no group limit; any other group must be
    // covered by the actor's scope.
    if (group == server_groups::All ? actor.groups.isEmpty() : actor.coversScope({group}))
        return true;
    c.reply->error(403, limitRefusal(c.who));
    return false;
}

bool WebApi::parseBody(Call& c)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(c.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        c.reply->error(400, QStringLiteral("the body must be a JSON object"));
        return false;
    }
    c.json = doc.object();
    return true;
}

void WebApi::handle(const QHttpServerRequest& request, const ReplyPtr& reply)
{
    if (request.url().path() == QLatin1String("/metrics"))
        return metrics(request, reply);
    Call c;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        c.method = "GET";
        break;
    case QHttpServerRequest::Method::Post:
        c.method = "POST";
        break;
    case QHttpServerRequest::Method::Delete:
        c.method = "DELETE";
        break;
    default:
        reply->error(405, QStringLiteral("method not allowed"));
        return;
    }
    const QString path = request.url().path();
    // The first five characters of the path are dropped and the rest is split at slashes. A
    // trailing slash leaves an empty last part, which is removed, so "servers/" and "servers"
    // route alike.
    c.path = path.mid(5).split(QLatin1Char('/'));
    if (c.path.last().isEmpty() && c.path.size() > 1)
        c.path.removeLast();
    c.query = request.query();
    c.body = request.body();
    c.address = request.remoteAddress().toString().toUtf8();
    c.reply = reply;
    // POST and DELETE count as changing calls; only they face the content-type, CSRF and body
    // checks.
    const bool changes = c.method != "GET";
    if (changes && !c.body.isEmpty() && !request.value("content-type").toLower().startsWith("application/json")) {
        // A form of another site cannot send this type without the browser asking first.
        reply->error(415, QStringLiteral("the body must be application/json"));
        return;
    }
    // Login is handled before identify, because the caller has no session yet.
    if (c.path == QStringList{QStringLiteral("login")}) {
        if (c.method != "POST")
            return reply->error(405, QStringLiteral("method not allowed"));
        if (parseBody(c))
            login(std::move(c));
        return;
    }
    const SessionStore::Session* session = nullptr;
    const auto who = identify(request.value("cookie"), request.value("authorization"), &session);
    if (!who)
        return reply->error(401, QStringLiteral("not logged in"));
    c.who = *who;
    // A missing header reads as empty and fails the comparison.
    if (changes && session && !SessionStore::sameSecret(request.value("x-csrf-token"), session->csrf))
        return reply->error(403, QStringLiteral("missing or wrong CSRF token"));
    if (changes && !c.body.isEmpty() && !parseBody(c))
        return;
    // Whatever the call changes in the engine is done for this account or token: the engine's
    // rules on bans and groups see its rank, groups and limit, the audit its origin.
    const ActingAdmin acting(c.who.actor(m_config));
    const SendOrigin origin(c.who.origin());
    // split always gives at least one part, so first() is defined. An area matched by none of the
    // branches below ends in 404.
    const QString& area = c.path.first();
    if (area == QLatin1String("logout") && c.path.size() == 1 && c.method == "POST")
        return logout(c, cookieValue(request.value("cookie"), CookieName));
    if (area == QLatin1String("me") && c.path.size() == 1 && c.method == "GET")
        return me(c, session);
    if (area == QLatin1String("servers") || area == QLatin1String("irc"))
        return servers(c);
    if (area == QLatin1String("history"))
        return history(c);
    if (area == QLatin1String("charts"))
        return charts(c);
    if (area == QLatin1String("scripts"))
        return scripts(c);
    if (area == QLatin1String("bans") || area == QLatin1String("exemptions") || area == QLatin1String("watchlist"))
        return moderation(c);
    if (area == QLatin1String("notes"))
        return notes(c);
    if (area == QLatin1String("accounts"))
        return accounts(c);
    if (area == QLatin1String("tokens"))
        return tokens(c);
    reply->error(404, QStringLiteral("no such call"));
}

} // namespace morva
