/*
 * Builds the two request bodies a hook can receive and the signature for the JSON one. json() lays
 * the event name, time, server and tab over the notice's own fields; discord() joins the bold
 * title and the escaped parts into one content line cut to Discord's length, with mention parsing
 * turned off; signature() signs the exact body bytes together with a timestamp, so a receiver
 * checks both at once.
 */
#include "webhooks/webhook_payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace morva::webhook_payload {

QByteArray json(const WebhookNotice& n)
{
    // Fields go in first and the fixed keys are inserted over them, so a field named "event",
    // "time", "server" or "tab" is replaced rather than kept.
    QJsonObject o = n.fields;
    o.insert(QStringLiteral("event"), QString::fromLatin1(webhook_rules::eventName(n.event)));
    o.insert(QStringLiteral("time"), n.time);
    o.insert(QStringLiteral("server"), n.tab > 0 ? QJsonValue(n.server) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("tab"), n.tab > 0 ? QJsonValue(n.tab) : QJsonValue(QJsonValue::Null));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString discordEscape(const QString& text)
{
    // Markdown's marks (bold, italics, strike, code, spoilers, quotes, headings, lists, masked links).
    static const QString marks = QStringLiteral("\\*_~`|>#-[]()<:");
    QString out;
    // Room for about one escape in four characters; the string still grows past this when needed.
    out.reserve(text.size() + text.size() / 4);
    for (const QChar c : text) {
        // Line breaks and tabs become spaces, so the text stays on the message's single line.
        if (c == u'\n' || c == u'\r' || c == u'\t') {
            out += u' ';
        } else if (c == u'@') {
            out += u'@';
            out += QChar(0x200B);
        } else {
            // The backslash is itself among the marks, so a player's own backslash cannot cancel
            // the escape of the character after it.
            if (marks.contains(c))
                out += u'\\';
            out += c;
        }
    }
    return out;
}

QByteArray discord(const WebhookNotice& n)
{
    QString content = QStringLiteral("**") + n.title + QStringLiteral("**");
    if (n.tab > 0)
        content += QStringLiteral(" on ") + discordEscape(n.server);
    // The first part follows a colon and later ones follow a middle dot: title "Ban", tab 2 on
    // "eu", parts {"x", "spam"} gives "**Ban** on eu: x · spam".
    for (qsizetype i = 0; i < n.parts.size(); ++i)
        content += (i == 0 ? QStringLiteral(": ") : QStringLiteral(" \u00b7 ")) + discordEscape(n.parts[i]);
    if (content.size() > DiscordMaxLength) {
        // One unit short of the limit, so the ellipsis brings it to exactly DiscordMaxLength; the
        // chops below can only shorten it further.
        content.truncate(DiscordMaxLength - 1);
        // Never end on half a character or on an escape that would take the ellipsis.
        if (content.back().isHighSurrogate())
            content.chop(1);
        qsizetype slashes = 0;
        // An odd run of trailing backslashes means the last one escapes a character that was cut
        // off and would escape the ellipsis; "\\" (a pair) stays, "\\\" loses one.
        for (qsizetype i = content.size() - 1; i >= 0 && content[i] == u'\\'; --i)
            ++slashes;
        if (slashes % 2 == 1)
            content.chop(1);
        content += QChar(0x2026);
    }
    const QJsonObject o{{QStringLiteral("content"), content},
                        {QStringLiteral("allowed_mentions"), QJsonObject{{QStringLiteral("parse"), QJsonArray()}}}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray signature(const QByteArray& secret, qint64 timestamp, const QByteArray& body)
{
    // The body must be the exact bytes that are sent, since the receiver recomputes the HMAC over
    // "<stamp>.<body>" from the headers and the raw request.
    const QByteArray message = QByteArray::number(timestamp) + '.' + body;
    return "sha256=" + QMessageAuthenticationCode::hash(message, secret, QCryptographicHash::Sha256).toHex();
}

} // namespace morva::webhook_payload
