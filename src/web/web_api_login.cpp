// Login, logout and "me": the session's cookie and CSRF token, the password check off the event loop,
// the rate limit and lock-out, and the second factor.
#include "web/web_api.h"

#include "web/account_store.h"

#include <QJsonArray>

#include <algorithm>

namespace morva {

namespace {

QJsonObject errorObject(const QString& text, bool totp = false)
{
    QJsonObject o{{"error", text}};
    if (totp)
        o.insert(QStringLiteral("totp"), true);
    return o;
}

} // namespace

void WebApi::login(Call c)
{
    const QString user = c.json.value(QLatin1String("user")).toString();
    const QByteArray password = c.json.value(QLatin1String("password")).toString().toUtf8();
    if (user.isEmpty() || !c.json.value(QLatin1String("password")).isString())
        return c.reply->error(400, QStringLiteral("user and password are needed"));
    // The name as the rate limit counts it: an unknown one is bounded like any other.
    const QByteArray key = user.left(64).toUtf8();
    if (const qint64 wait = m_loginGuard.retryAfter(key, c.address, now()))
        return c.reply->error(429, QStringLiteral("too many failed logins; try again later"),
                              {{"Retry-After", QByteArray::number(wait)}});
    if (m_pendingLogins >= MaxPendingLogins)
        return c.reply->error(503, QStringLiteral("too many logins at once; try again"), {{"Retry-After", "1"}});
    reloadAccounts();
    const auto account = m_accounts.find(user);
    // An unknown name costs a full check too, so the time taken does not tell which names exist.
    const QByteArray hash = account ? account->passwordHash : AccountStore::dummyHash();
    ++m_pendingLogins;
    const bool exists = account.has_value();
    // The destructor waits for the pool, so `this` outlives the task; an answer posted to it after
    // it has gone is dropped with its event.
    m_pool.start([this, hash, password, c = std::move(c), user, exists]() mutable {
        const bool ok = AccountStore::checkPasswordHash(hash, password);
        QMetaObject::invokeMethod(this, [this, c = std::move(c), user, exists, ok]() mutable {
            finishLogin(std::move(c), user, exists, ok);
        });
    });
}

void WebApi::finishLogin(Call c, const QString& user, bool exists, bool passwordOk)
{
    --m_pendingLogins;
    const QByteArray key = user.left(64).toUtf8();
    const QByteArray origin = exists ? "web " + user.toUtf8() : QByteArray("web");
    const auto account = exists ? m_accounts.find(user) : std::nullopt;
    auto fail = [&](const QString& text, bool totp) {
        const bool locked = m_loginGuard.failed(key, c.address, now());
        // A name that is no account is not written down: it may be a password typed in the wrong box.
        audit(origin, (exists ? "login failed from " : "login failed for an unknown account from ") + c.address);
        if (locked)
            audit(origin, "login locked out for " + QByteArray::number(m_loginGuard.limits().lockSeconds / 60) +
                              " minutes after repeated failures (account or address " + c.address + ")");
        c.reply->json(401, errorObject(text, totp));
    };
    if (!passwordOk || !account)
        return fail(QStringLiteral("wrong user or password"), false);
    const QByteArray role = roleName(account->role);
    const bool required = std::any_of(m_config.RequireTotp.cbegin(), m_config.RequireTotp.cend(),
                                      [&](const QByteArray& r) { return r.trimmed().toLower() == role; });
    if (required && !account->totpOn()) {
        audit(origin, "login refused from " + c.address + ": the role needs a one-time code and none is set up");
        return c.reply->error(403, QStringLiteral("the role %1 needs a one-time code: enrol with `morva --totp %2`")
                                       .arg(QString::fromLatin1(role), user));
    }
    if (account->totpOn()) {
        const QByteArray code = c.json.value(QLatin1String("totp")).toString().toUtf8();
        if (code.isEmpty())
            return c.reply->json(401, errorObject(QStringLiteral("a one-time code is needed"), true));
        reloadAccounts();
        if (!m_accounts.checkSecondFactor(user, code, now()))
            return fail(QStringLiteral("wrong one-time code"), true);
        // The code (or recovery code) is spent: on disk before the session exists.
        QString error;
        if (!m_accounts.save(error)) {
            reloadAccounts();
            return c.reply->error(500, QStringLiteral("the account file could not be written: %1").arg(error));
        }
        reloadAccounts();
    }
    m_loginGuard.succeeded(key);
    QByteArray cookie;
    const SessionStore::Session& s = m_sessions.create(account->name.toUtf8(), account->role, now(), &cookie);
    audit(origin, "login from " + c.address);
    QByteArray setCookie = QByteArray(CookieName) + '=' + cookie + "; Path=/; HttpOnly; SameSite=Strict";
    if (m_tls)
        setCookie += "; Secure";
    c.reply->json(200,
                  QJsonObject{{"csrf", QString::fromLatin1(s.csrf)},
                              {"user", account->name},
                              {"role", QString::fromLatin1(role)},
                              {"groups", QJsonArray::fromStringList(account->groups)}},
                  {{"Set-Cookie", setCookie}});
}

void WebApi::logout(const Call& c, const QByteArray& cookie)
{
    if (!c.who.token) {
        m_sessions.remove(cookie);
        audit(c.who.origin(), "logout");
    }
    QByteArray clear = QByteArray(CookieName) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
    if (m_tls)
        clear += "; Secure";
    c.reply->json(200, QJsonObject{}, {{"Set-Cookie", clear}});
}

void WebApi::me(const Call& c, const SessionStore::Session* session)
{
    QJsonObject o{{"user", QString::fromUtf8(c.who.user)},
                  {"role", QString::fromLatin1(roleName(c.who.role))},
                  {"token", c.who.token},
                  {"groups", QJsonArray::fromStringList(c.who.groups)},
                  {"maxBan", double(c.who.actor(m_config).maxBanSeconds)}};
    if (session)
        o.insert(QStringLiteral("csrf"), QString::fromLatin1(session->csrf));
    c.reply->json(200, o);
}

} // namespace morva
