#include "history/postgres_uri.h"

#include <QUrl>
#include <QUrlQuery>

namespace morva {

bool PostgresUri::isUri(const QString& text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::optional<PostgresUri> PostgresUri::parse(const QString& text, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<PostgresUri> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!isUri(text))
        return fail(QStringLiteral("not a PostgreSQL URI (it starts with postgresql://)"));
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return fail(QStringLiteral("not a valid URI: %1").arg(url.errorString()));
    PostgresUri u;
    u.user = url.userName(QUrl::FullyDecoded);
    u.password = url.password(QUrl::FullyDecoded);
    u.host = url.host(QUrl::FullyDecoded);
    u.port = url.port(5432);
    u.database = url.path(QUrl::FullyDecoded).mid(1);
    const QUrlQuery query(url);
    for (const auto& [key, encoded] : query.queryItems(QUrl::FullyDecoded)) {
        const QString value = encoded;
        if (key == QLatin1String("host")) {
            u.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            u.port = value.toInt(&ok);
            if (!ok)
                return fail(QStringLiteral("the port \"%1\" is not a number").arg(value));
        } else if (key == QLatin1String("sslmode")) {
            static const QStringList Modes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                                              QStringLiteral("prefer"),    QStringLiteral("require"),
                                              QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
            if (!Modes.contains(value))
                return fail(
                    QStringLiteral("sslmode \"%1\" is not one of %2").arg(value, Modes.join(QLatin1String(", "))));
            u.sslMode = value;
        } else if (key == QLatin1String("connect_timeout")) {
            bool ok = false;
            u.connectTimeout = value.toInt(&ok);
            if (!ok || u.connectTimeout < 0)
                return fail(QStringLiteral("connect_timeout \"%1\" is not a number of seconds").arg(value));
        } else {
            return fail(QStringLiteral("the parameter \"%1\" is not known (host, port, sslmode, connect_timeout are)")
                            .arg(key));
        }
    }
    if (u.port <= 0 || u.port > 65535)
        return fail(QStringLiteral("the port %1 is out of range").arg(u.port));
    if (u.database.isEmpty() || u.database.contains(QLatin1Char('/')))
        return fail(QStringLiteral("no database named (postgresql://user@host/DBNAME)"));
    if (u.user.isEmpty())
        return fail(QStringLiteral("no user named (postgresql://USER@host/dbname)"));
    if (u.host.isEmpty())
        return fail(QStringLiteral("no host named (postgresql://user@HOST/dbname, or ?host=/socket/dir)"));
    return u;
}

QString PostgresUri::display() const
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(user);
    const bool socket = host.startsWith(QLatin1Char('/'));
    url.setHost(socket ? QStringLiteral("localhost") : host);
    url.setPort(port);
    url.setPath(QLatin1Char('/') + database);
    QUrlQuery query;
    if (socket)
        query.addQueryItem(QStringLiteral("host"), host);
    if (!sslMode.isEmpty())
        query.addQueryItem(QStringLiteral("sslmode"), sslMode);
    if (connectTimeout > 0)
        query.addQueryItem(QStringLiteral("connect_timeout"), QString::number(connectTimeout));
    url.setQuery(query);
    return url.toString();
}

QString PostgresUri::withoutPassword(const QString& text)
{
    return withPassword(text, {});
}

QString PostgresUri::passwordOf(const QString& text)
{
    return isUri(text) ? QUrl(text.trimmed()).password(QUrl::FullyDecoded) : QString();
}

QString PostgresUri::withPassword(const QString& text, const QString& password)
{
    if (!isUri(text))
        return text;
    QUrl url(text.trimmed());
    if (!url.isValid())
        return text;
    url.setPassword(password.isEmpty() ? QString() : password, QUrl::DecodedMode);
    return url.toString();
}

} // namespace morva
