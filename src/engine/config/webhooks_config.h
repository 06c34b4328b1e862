#pragma once

#include "config/stored_secret.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace morva {

class IniFile;

// What a webhook is told of. The names are the ones [WEBHOOKS] HookNEvents lists.
enum class WebhookEvent { AdminCall, Ban, Unban, Watch, Down, Up, Start, Stop };
// Plain JSON (signed) or Discord's webhook body.
enum class WebhookFormat { Json, Discord };

// One [WEBHOOKS] entry, named by its keys without the "HookN" in front.
struct TWebhook {
    QByteArray URL;
    WebhookFormat Format = WebhookFormat::Json;
    QList<WebhookEvent> Events;
    // The signing key of a plain JSON hook, stored encrypted like the passwords.
    QByteArray Secret;
    StoredSecret SecretStored;
    // Why the entry is not used (a URL refused, a format or event not known); empty when it is.
    // An entry with a problem is kept in the file as it was.
    QString Problem;

    bool wants(WebhookEvent e) const { return Events.contains(e); }
    friend bool operator==(const TWebhook&, const TWebhook&) = default;
};

// The [WEBHOOKS] section: Hook1 to HookCount, in order.
struct TWebhooksConfig {
    static constexpr const char* DefaultAdminCallPattern = "!admin*";

    QList<TWebhook> Hooks;
    // A chat line matching this (the banned names' wildcards, any letter case) is an admin call.
    QByteArray AdminCallPattern = DefaultAdminCallPattern;

    bool wants(WebhookEvent e) const
    {
        for (const TWebhook& h : Hooks)
            if (h.Problem.isEmpty() && h.wants(e))
                return true;
        return false;
    }
    friend bool operator==(const TWebhooksConfig&, const TWebhooksConfig&) = default;
};

namespace webhook_rules {

// At most this many hooks are read ([WEBHOOKS] Count above it is cut down).
constexpr int MaxHooks = 20;

// Why a hook's URL cannot be used, or empty when it can: https to any host, http only to a loopback
// host (127.0.0.0/8, ::1, localhost), nothing else.
QString urlProblem(const QByteArray& url);

// "admincall", "ban", ... in the order of the enum.
QByteArray eventName(WebhookEvent e);
QList<WebhookEvent> allEvents();
// A comma list ("ban, unban,down"), any letter case; names it does not know go to `unknown`.
QList<WebhookEvent> parseEvents(const QByteArray& text, QList<QByteArray>* unknown = nullptr);
QByteArray eventsText(const QList<WebhookEvent>& events);

// "discord" or "json" (any case; empty is json); no value for anything else.
std::optional<WebhookFormat> parseFormat(const QByteArray& text);
QByteArray formatText(WebhookFormat f);

// "HookN" + key, N from 1.
QByteArray hookKey(int n, const char* key);
// The [WEBHOOKS] section as written: every entry from Hook1 to HookCount (or to the last HookNURL
// in a row when Count is missing), at most MaxHooks, each with its Problem; secrets as stored
// (SecretStored.stored), not yet decrypted. An empty AdminCallPattern is the default one.
TWebhooksConfig read(const IniFile& ini);
// The URL without its path and query (Discord's carry the hook's token), for messages.
QString urlShown(const QByteArray& url);

} // namespace webhook_rules

} // namespace morva
