#pragma once

#include "config/webhooks_config.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace morva {

// One thing to tell the hooks: what happened, when (seconds since the epoch), on which server (its
// name and its tab as the consoles number them, from 1; none for MORVA's own start and stop), the
// event's own fields and a line for people. Texts from players are whatever they typed: the
// bodies below make them safe.
struct WebhookNotice {
    WebhookEvent event = WebhookEvent::Start;
    qint64 time = 0;
    QString server;
    int tab = 0; // 0: no server
    QJsonObject fields;
    // Pieces of the Discord line: `title` is ours (shown bold), `parts` come from servers and
    // players and are escaped.
    QString title;
    QStringList parts;
};

namespace webhook_payload {

// Discord's longest message, in characters.
constexpr int DiscordMaxLength = 2000;

// {"event":"ban","time":..,"server":..,"tab":..,...fields}; tab and server null without a server.
QByteArray json(const WebhookNotice& n);
// {"content":"**Title** part · part","allowed_mentions":{"parse":[]}}, cut to Discord's length.
QByteArray discord(const WebhookNotice& n);
// A text from outside made inert in a Discord message: markdown characters escaped, '@' kept from
// mentioning (a zero-width space after it), line breaks made spaces.
QString discordEscape(const QString& text);
// "sha256=" + the hex HMAC-SHA256 of "<timestamp>.<body>" under `secret`.
QByteArray signature(const QByteArray& secret, qint64 timestamp, const QByteArray& body);

} // namespace webhook_payload

} // namespace morva
