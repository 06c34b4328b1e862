// The owner's accounts and API tokens. Each change reads the file first (the command-line tools may
// have changed it), is saved at once, and is recorded in the audit; a token's value is shown once.
#include "web/web_api.h"

#include "web/account_store.h"

#include <QJsonArray>

namespace morva {

bool WebApi::saveAccounts(const Call& c)
{
    QString error;
    if (m_accounts.save(error)) {
        reloadAccounts();
        return true;
    }
    // What is on disk stays the truth; memory goes back to it.
    m_accountsStamp.clear();
    reloadAccounts();
    c.reply->error(500, QStringLiteral("the account file could not be written: %1").arg(error));
    return false;
}

void WebApi::accounts(const Call& c)
{
    if (!permitted(c, WebAction::ManageAccounts))
        return;
    m_accountsStamp.clear();
    reloadAccounts();
    if (c.path.size() == 1 && c.method == "GET") {
        QJsonArray out;
        for (const WebAccount& a : m_accounts.users())
            out.append(
                QJsonObject{{"name", a.name}, {"role", QString::fromLatin1(roleName(a.role))}, {"totp", a.totpOn()}});
        return c.reply->json(200, out);
    }
    if (c.path.size() == 1 && c.method == "POST") {
        const QString name = c.json.value(QLatin1String("name")).toString();
        const auto role = roleNamed(c.json.value(QLatin1String("role")).toString().toUtf8());
        const QJsonValue password = c.json.value(QLatin1String("password"));
        if (!role || !password.isString() || password.toString().isEmpty())
            return c.reply->error(
                400, QStringLiteral("name, role (owner, admin, moderator, viewer) and password are needed"));
        if (!m_accounts.addUser(name, *role, password.toString().toUtf8()))
            return c.reply->error(400, m_accounts.lastError());
        if (saveAccounts(c)) {
            audit(c.who.origin(), "account added: " + name.toUtf8() + " (" + roleName(*role) + ')');
            c.reply->json(200, QJsonObject{});
        }
        return;
    }
    if (c.path.size() == 2 && c.method == "DELETE") {
        const QString name = c.path[1];
        if (!m_accounts.find(name))
            return c.reply->error(404, QStringLiteral("no such account"));
        if (!m_accounts.removeUser(name))
            return c.reply->error(400, m_accounts.lastError());
        if (saveAccounts(c)) {
            m_sessions.removeUser(name.toUtf8());
            audit(c.who.origin(), "account removed: " + name.toUtf8());
            c.reply->json(200, QJsonObject{});
        }
        return;
    }
    c.reply->error(404, QStringLiteral("no such call"));
}

void WebApi::tokens(const Call& c)
{
    if (!permitted(c, WebAction::ManageTokens))
        return;
    m_accountsStamp.clear();
    reloadAccounts();
    if (c.path.size() == 1 && c.method == "GET") {
        QJsonArray out;
        for (const WebToken& t : m_accounts.tokens())
            out.append(
                QJsonObject{{"name", t.name},
                            {"role", QString::fromLatin1(roleName(t.role))},
                            {"created", t.created.toString(Qt::ISODate)},
                            {"expires", t.expires ? QJsonValue(t.expires->toString(Qt::ISODate)) : QJsonValue()}});
        return c.reply->json(200, out);
    }
    if (c.path.size() == 1 && c.method == "POST") {
        const QString name = c.json.value(QLatin1String("name")).toString();
        const auto role = roleNamed(c.json.value(QLatin1String("role")).toString().toUtf8());
        const QJsonValue days = c.json.value(QLatin1String("days"));
        if (!role || (!days.isUndefined() && !days.isNull() && (!days.isDouble() || days.toDouble() <= 0)))
            return c.reply->error(400,
                                  QStringLiteral("name and role are needed; days, when given, is a positive number"));
        std::optional<QDateTime> expires;
        if (days.isDouble())
            expires = nowUtc().addSecs(qint64(days.toDouble() * 86400));
        const QByteArray value = m_accounts.createToken(name, *role, expires);
        if (value.isEmpty())
            return c.reply->error(400, m_accounts.lastError());
        if (saveAccounts(c)) {
            audit(c.who.origin(), "token created: " + name.toUtf8() + " (" + roleName(*role) + ')');
            c.reply->json(200, QJsonObject{{"token", QString::fromLatin1(value)}});
        }
        return;
    }
    if (c.path.size() == 2 && c.method == "DELETE") {
        const QString name = c.path[1];
        if (!m_accounts.revokeToken(name))
            return c.reply->error(404, QStringLiteral("no such token"));
        if (saveAccounts(c)) {
            audit(c.who.origin(), "token revoked: " + name.toUtf8());
            c.reply->json(200, QJsonObject{});
        }
        return;
    }
    c.reply->error(404, QStringLiteral("no such call"));
}

} // namespace morva
