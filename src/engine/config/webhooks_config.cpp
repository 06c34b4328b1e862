/*
 * Reads the [WEBHOOKS] section into a TWebhooksConfig and holds the rules its entries are checked
 * against: the URL's scheme and host, and the event and format names. The Names table is the one
 * list behind eventName, allEvents, parseEvents and eventsText, so its order is the order events
 * are listed. read builds each hook key by key, gathering every problem into a single message
 * instead of stopping at the first, and keeps every entry so that list position N stays HookN.
 * Secrets are left as stored, for decryption elsewhere.
 */
#include "config/webhooks_config.h"

#include "config/ini_file.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace morva::webhook_rules {

namespace {

// The order here is the order allEvents returns, and so the list quoted in an Events problem.
const std::pair<WebhookEvent, const char*> Names[] = {
    {WebhookEvent::AdminCall, "admincall"}, {WebhookEvent::Ban, "ban"},   {WebhookEvent::Unban, "unban"},
    {WebhookEvent::Watch, "watch"},         {WebhookEvent::Down, "down"}, {WebhookEvent::Up, "up"},
    {WebhookEvent::Start, "start"},         {WebhookEvent::Stop, "stop"},
};

// "localhost" matches by name in any case; any other host counts only when it parses as an IP
// address in the loopback range, so a name such as "localhost.example.org" is not loopback.
bool loopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QString urlProblem(const QByteArray& text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("no URL");
    // StrictMode makes QUrl refuse malformed text instead of repairing it, so such text fails the
    // isValid test below.
    const QUrl url(QString::fromUtf8(text.trimmed()), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("'%1' is not a URL with a host").arg(QString::fromUtf8(text.trimmed()));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    if (scheme == QLatin1String("http")) {
        if (loopbackHost(url.host()))
            return {};
        return QStringLiteral("'%1' is plain HTTP to another machine: use https (http only to a loopback host)")
            .arg(url.toDisplayString());
    }
    return QStringLiteral("'%1' is not an https URL (http only to a loopback host)").arg(url.toDisplayString());
}

QByteArray eventName(WebhookEvent e)
{
    for (const auto& [event, name] : Names)
        if (event == e)
            return name;
    return {};
}

QList<WebhookEvent> allEvents()
{
    QList<WebhookEvent> out;
    for (const auto& [event, name] : Names)
        out.append(event);
    return out;
}

QList<WebhookEvent> parseEvents(const QByteArray& text, QList<QByteArray>* unknown)
{
    QList<WebhookEvent> out;
    // A name given twice is kept once, at its first place; unknown words are reported trimmed but
    // in their own case, so "Ban, bogus ,ban" gives [Ban] with unknown ["bogus"].
    for (const QByteArray& part : text.split(',')) {
        const QByteArray word = part.trimmed().toLower();
        if (word.isEmpty())
            continue;
        bool known = false;
        for (const auto& [event, name] : Names)
            if (word == name) {
                known = true;
                if (!out.contains(event))
                    out.append(event);
            }
        if (!known && unknown)
            unknown->append(part.trimmed());
    }
    return out;
}

QByteArray eventsText(const QList<WebhookEvent>& events)
{
    QList<QByteArray> names;
    for (const WebhookEvent e : events)
        names.append(eventName(e));
    return names.join(',');
}

std::optional<WebhookFormat> parseFormat(const QByteArray& text)
{
    const QByteArray f = text.trimmed().toLower();
    // Empty counts as json, so a missing Format key is a JSON hook.
    if (f.isEmpty() || f == "json")
        return WebhookFormat::Json;
    if (f == "discord")
        return WebhookFormat::Discord;
    return std::nullopt;
}

QByteArray formatText(WebhookFormat f)
{
    return f == WebhookFormat::Discord ? "discord" : "json";
}

QByteArray hookKey(int n, const char* key)
{
    return "Hook" + QByteArray::number(n) + key;
}

TWebhooksConfig read(const IniFile& ini)
{
    const QByteArray section = "WEBHOOKS";
    TWebhooksConfig config;
    const QByteArray pattern = ini.value(section, "AdminCallPattern", {}).trimmed();
    if (!pattern.isEmpty())
        config.AdminCallPattern = pattern;
    bool ok = false;
    // A Count that is missing or not a number falls back to counting HookNURL keys from Hook1 up,
    // stopping at the first gap: Hook1URL and Hook3URL alone give a count of 1.
    int count = ini.value(section, "Count", {}).trimmed().toInt(&ok);
    if (!ok) {
        count = 0;
        while (count < MaxHooks && ini.hasKey(section, hookKey(count + 1, "URL")))
            ++count;
    }
    // A negative Count reads no hooks; one above MaxHooks, such as 50, reads 20.
    count = std::clamp(count, 0, MaxHooks);
    for (int n = 1; n <= count; ++n) {
        TWebhook hook;
        hook.URL = ini.value(section, hookKey(n, "URL"), {}).trimmed();
        QStringList problems;
        // A problem does not skip the entry: it is still read and appended, with the reasons
        // joined by "; " into Problem.
        if (const QString url = urlProblem(hook.URL); !url.isEmpty())
            problems << QStringLiteral("URL: ") + url;
        const QByteArray format = ini.value(section, hookKey(n, "Format"), {});
        if (const auto f = parseFormat(format))
            hook.Format = *f;
        else
            problems
                << QStringLiteral("Format: '%1' is neither discord nor json").arg(QString::fromUtf8(format.trimmed()));
        QList<QByteArray> unknown;
        hook.Events = parseEvents(ini.value(section, hookKey(n, "Events"), {}), &unknown);
        if (!unknown.isEmpty())
            problems << QStringLiteral("Events: no event named %1 (%2)")
                            .arg(QString::fromUtf8(unknown.join(", ")), QString::fromLatin1(eventsText(allEvents())));
        else if (hook.Events.isEmpty())
            problems << QStringLiteral("Events: none named (%1)").arg(QString::fromLatin1(eventsText(allEvents())));
        // Only the stored text is set; loaded and unreadable keep their defaults until the secret
        // is decrypted.
        hook.SecretStored.stored = ini.value(section, hookKey(n, "Secret"), {}).trimmed();
        hook.Problem = problems.join(QStringLiteral("; "));
        config.Hooks.append(hook);
    }
    return config;
}

QString urlShown(const QByteArray& text)
{
    const QUrl url(QString::fromUtf8(text.trimmed()));
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("(no URL)");
    return url.toDisplayString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo) +
           (url.path().size() > 1 ? QStringLiteral("/...") : QString());
}

} // namespace morva::webhook_rules
