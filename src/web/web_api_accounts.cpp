// The owner's accounts and API tokens. Each change reads the file first (the command-line tools may
// have changed it), is saved at once, and is recorded in the audit; a token's value is shown once.
#include "web/web_api.h"

#include "web/account_store.h"

#include <QJsonArray>

namespace morva {

namespace {

// A body's "groups": absent is every server (nothing to change), else a list of names or one text
// "eu, ctf". Nothing, with the reason, for anything else.
std::optional<std::optional<QStringList>> groupsOf(const QJsonObject& json, QString& error)
{
    // Yields one of three results: nothing (with `error` set) for input of the wrong shape, an
    // engaged outer value holding no list when "groups" is absent, or a parsed list. Callers use
    // `value_or` to turn "absent" into either an empty list or the groups already stored.
    const QJsonValue v = json.value(QLatin1String("groups"));
    if (v.isUndefined())
        return std::optional<QStringList>();
    // A single string and a list both end up as one comma-joined text, so ["eu", "ctf"] and "eu,
    // ctf" reach parseGroups in the same form.
    QStringList typed;
    if (v.isString()) {
        typed.append(v.toString());
    } else if (v.isArray()) {
        for (const QJsonValue& g : v.toArray()) {
            // One element that is not a string rejects the whole list; it is not skipped.
            if (!g.isString()) {
                error = QStringLiteral("groups is a list of group names");
                return std::nullopt;
            }
            typed.append(g.toString());
        }
    } else if (!v.isNull()) {
        error = QStringLiteral("groups is a list of group names");
        return std::nullopt;
    }
    // parseGroups splits and checks the names; when it refuses, it fills `error`, which callers
    // send back as the 400 reason.
    const auto groups = AccountStore::parseGroups(typed.join(QLatin1Char(',')), error);
    if (!groups)
        return std::nullopt;
    // Wrapping the list marks the groups as given, so callers replace the stored groups with it
    // even when it is empty.
    return std::optional<QStringList>(*groups);
}

// Builds the audit text for a group list; an empty list is written as "every server".
QByteArray groupsNote(const QStringList& groups)
{
    return groups.isEmpty() ? QByteArray("every server") : "groups " + groups.join(QLatin1Char(',')).toUtf8();
}

} // namespace

// On failure this answers 500 itself, so callers write their own reply only when it returns true.
bool WebApi::saveAccounts(const Call& c)
{
    QString error;
    if (m_accounts.save(error)) {
        reloadAccounts();
        return true;
    }
    // What is on disk stays the truth; memory goes back to it.
    m_accountsStamp.clear();
    // The change that could not be written is dropped from memory by reading the file again.
    reloadAccounts();
    c.reply->error(500, QStringLiteral("the account file could not be written: %1").arg(error));
    return false;
}

void WebApi::accounts(const Call& c)
{
    // permitted writes the refusal itself, so nothing is read or changed for a caller without
    // ManageAccounts.
    if (!permitted(c, WebAction::ManageAccounts))
        return;
    // Clearing the stamp keeps reloadAccounts from treating the file as unchanged. Each call
    // therefore starts from the file as it is now, and an edit made outside since the last read is
    // not overwritten from stale memory.
    m_accountsStamp.clear();
    reloadAccounts();
    // The list gives each account's name, role, whether it has a one-time code, and its groups;
    // password hashes are not sent.
    if (c.path.size() == 1 && c.method == "GET") {
        QJsonArray out;
        for (const WebAccount& a : m_accounts.users())
            out.append(QJsonObject{{"name", a.name},
                                   {"role", QString::fromLatin1(roleName(a.role))},
                                   {"totp", a.totpOn()},
                                   {"groups", QJsonArray::fromStringList(a.groups)}});
        return c.reply->json(200, out);
    }
    if (c.path.size() == 1 && c.method == "POST") {
        const QString name = c.json.value(QLatin1String("name")).toString();
        // An unknown or absent role, or a password that is missing, not a string or empty, is a
        // 400. The name is not checked here; addUser decides, and its refusal text becomes the
        // reason.
        const auto role = roleNamed(c.json.value(QLatin1String("role")).toString().toUtf8());
        const QJsonValue password = c.json.value(QLatin1String("password"));
        if (!role || !password.isString() || password.toString().isEmpty())
            return c.reply->error(
                400, QStringLiteral("name, role (owner, admin, moderator, viewer) and password are needed"));
        QString error;
        const auto groups = groupsOf(c.json, error);
        if (!groups)
            return c.reply->error(400, error);
        // With "groups" absent, the account is added with an empty group list.
        if (!m_accounts.addUser(name, *role, password.toString().toUtf8(), groups->value_or(QStringList())))
            return c.reply->error(400, m_accounts.lastError());
        // The audit line and the 200 come only after the file is written; a failed save has
        // already answered 500.
        if (saveAccounts(c)) {
            audit(c.who.origin(), "account added: " + name.toUtf8() + " (" + roleName(*role) + ", " +
                                      groupsNote(groups->value_or(QStringList())) + ')');
            c.reply->json(200, QJsonObject{});
        }
        return;
    }
    if (c.path.size() == 2 && c.method == "POST") {
        // A change of role and groups: what the body leaves out stays.
        const QString name = c.path[1];
        const auto account = m_accounts.find(name);
        if (!account)
            return c.reply->error(404, QStringLiteral("no such account"));
        const QJsonValue roleValue = c.json.value(QLatin1String("role"));
        // An absent role keeps the account's current one; a role that is present but unknown is a
        // 400.
        const auto role =
            roleValue.isUndefined() ? std::optional<WebRole>(account->role) : roleNamed(roleValue.toString().toUtf8());
        if (!role)
            return c.reply->error(400, QStringLiteral("role is owner, admin, moderator or viewer"));
        QString error;
        const auto groups = groupsOf(c.json, error);
        if (!groups)
            return c.reply->error(400, error);
        // Absent groups keep the account's groups; given groups replace them.
        const QStringList newGroups = groups->value_or(account->groups);
        // setRole may already have changed memory when setGroups refuses. The refusal text is kept
        // first, then the forced reread below puts memory back to what is on disk.
        if (!m_accounts.setRole(name, *role) || !m_accounts.setGroups(name, newGroups)) {
            const QString refusal = m_accounts.lastError();
            m_accountsStamp.clear();
            reloadAccounts();
            return c.reply->error(400, refusal);
        }
        if (saveAccounts(c)) {
            audit(c.who.origin(),
                  "account changed: " + name.toUtf8() + " (" + roleName(*role) + ", " + groupsNote(newGroups) + ')');
            c.reply->json(200, QJsonObject{});
        }
        return;
    }
    if (c.path.size() == 2 && c.method == "DELETE") {
        const QString name = c.path[1];
        if (!m_accounts.find(name))
            return c.reply->error(404, QStringLiteral("no such account"));
        // removeUser's own refusal text is passed back as the reason for the 400.
        if (!m_accounts.removeUser(name))
            return c.reply->error(400, m_accounts.lastError());
        if (saveAccounts(c)) {
            // The account's sessions are removed only once the file no longer holds it.
            m_sessions.removeUser(name.toUtf8());
            audit(c.who.origin(), "account removed: " + name.toUtf8());
            c.reply->json(200, QJsonObject{});
        }
        return;
    }
    // Any other path length or method, including a wrong method on a known path, is answered 404.
    c.reply->error(404, QStringLiteral("no such call"));
}

void WebApi::tokens(const Call& c)
{
    if (!permitted(c, WebAction::ManageTokens))
        return;
    // Same forced reread as for accounts, so token changes start from the file as it is now.
    m_accountsStamp.clear();
    reloadAccounts();
    if (c.path.size() == 1 && c.method == "GET") {
        QJsonArray out;
        // Token values are never listed; a value appears only in the reply that creates it.
        for (const WebToken& t : m_accounts.tokens())
            out.append(QJsonObject{{"name", t.name},
                                   {"role", QString::fromLatin1(roleName(t.role))},
                                   {"created", t.created.toString(Qt::ISODate)},
                                   {"expires", t.expires ? QJsonValue(t.expires->toString(Qt::ISODate)) : QJsonValue()},
                                   {"groups", QJsonArray::fromStringList(t.groups)}});
        return c.reply->json(200, out);
    }
    if (c.path.size() == 1 && c.method == "POST") {
        const QString name = c.json.value(QLatin1String("name")).toString();
        const auto role = roleNamed(c.json.value(QLatin1String("role")).toString().toUtf8());
        const QJsonValue days = c.json.value(QLatin1String("days"));
        // "days" may be absent or null for a token that never expires; otherwise it must be a
        // positive JSON number, so 0, -1 or "7" is a 400.
        if (!role || (!days.isUndefined() && !days.isNull() && (!days.isDouble() || days.toDouble() <= 0)))
            return c.reply->error(400,
                                  QStringLiteral("name and role are needed; days, when given, is a positive number"));
        QString error;
        const auto groups = groupsOf(c.json, error);
        if (!groups)
            return c.reply->error(400, error);
        std::optional<QDateTime> expires;
        if (days.isDouble())
            expires = nowUtc().addSecs(qint64(days.toDouble() * 86400));
        const QByteArray value = m_accounts.createToken(name, *role, expires, groups->value_or(QStringList()));
        // An empty value means createToken refused; its last error is the reason.
        if (value.isEmpty())
            return c.reply->error(400, m_accounts.lastError());
        if (saveAccounts(c)) {
            audit(c.who.origin(), "token created: " + name.toUtf8() + " (" + roleName(*role) + ", " +
                                      groupsNote(groups->value_or(QStringList())) + ')');
            // The only place the token's value leaves the server.
            c.reply->json(200, QJsonObject{{"token", QString::fromLatin1(value)}});
        }
        return;
    }
    if (c.path.size() == 2 && c.method == "POST") {
        const QString name = c.path[1];
        QString error;
        const auto groups = groupsOf(c.json, error);
        // For a token, groups must be given. When "groups" is absent the reply is "groups is
        // needed"; when it has the wrong shape, the reply is the parse reason.
        if (!groups || !*groups)
            return c.reply->error(400, groups ? QStringLiteral("groups is needed") : error);
        // Any refusal by setTokenGroups is reported as an unknown token.
        if (!m_accounts.setTokenGroups(name, **groups))
            return c.reply->error(404, QStringLiteral("no such token"));
        if (saveAccounts(c)) {
            audit(c.who.origin(), "token changed: " + name.toUtf8() + " (" + groupsNote(**groups) + ')');
            c.reply->json(200, QJsonObject{});
        }
        return;
    }
    if (c.path.size() == 2 && c.method == "DELETE") {
        const QString name = c.path[1];
        // A name that revokeToken does not accept is answered 404.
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
