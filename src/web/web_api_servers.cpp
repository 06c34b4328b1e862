// The servers, their consoles and command lines, and the IRC console.
#include "web/web_api.h"

#include "web/live_feed.h"
#include "web/server_json.h"

#include "admin/command_line.h"
#include "core/send_origin.h"
#include "core/server_groups.h"
#include "core/text_codec.h"
#include "root/engine.h"

#include <QJsonArray>

namespace morva {

namespace {

// "after=N": a missing or malformed one is 0 (the most recent held).
qint64 afterOf(const QUrlQuery& query)
{
    bool ok = false;
    const qint64 n = query.queryItemValue(QStringLiteral("after")).toLongLong(&ok);
    return ok && n > 0 ? n : 0;
}

} // namespace

void WebApi::servers(const Call& c)
{
    const QStringList& p = c.path;
    if (p.first() == QLatin1String("irc")) {
        if (p.size() != 1 || c.method != "GET")
            return c.reply->error(404, QStringLiteral("no such call"));
        if (permitted(c, WebAction::ReadIrc))
            c.reply->json(200, m_feed->ircSince(afterOf(c.query)));
        return;
    }
    if (p.size() == 1) {
        if (c.method != "GET")
            return c.reply->error(405, QStringLiteral("method not allowed"));
        if (permitted(c, WebAction::ReadServers))
            c.reply->json(200, serversJson(m_engine));
        return;
    }
    bool ok = false;
    const int tab = p[1].toInt(&ok);
    if (!ok || !m_engine.servers().valid(tab - 1) || p.size() > 3)
        return c.reply->error(404, QStringLiteral("no such server"));
    const QString what = p.size() == 3 ? p[2] : QString();
    if (what.isEmpty() && c.method == "GET") {
        if (permitted(c, WebAction::ReadServers))
            c.reply->json(200, serverJson(m_engine, tab));
        return;
    }
    if (what == QLatin1String("settings"))
        return serverSettings(c, tab);
    if (what == QLatin1String("console") && c.method == "GET") {
        if (permitted(c, WebAction::ReadConsole))
            c.reply->json(200, m_feed->consoleSince(tab, afterOf(c.query)));
        return;
    }
    if (what == QLatin1String("command") && c.method == "POST") {
        if (!permitted(c, WebAction::SendCommand))
            return;
        const QJsonValue text = c.json.value(QLatin1String("text"));
        if (!text.isString())
            return c.reply->error(400, QStringLiteral("text is needed"));
        const QByteArray line = toServer(text.toString());
        if (!commandAllowed(c.who.role, line, m_config.ModeratorCommands))
            return c.reply->error(
                403,
                QStringLiteral("the role %1 may not send this command").arg(QString::fromLatin1(roleName(c.who.role))));
        // The tab it is typed on must be one the caller acts on, and a group's text must name a group
        // of its own (never "all" for a caller limited to groups).
        const auto group = server_groups::groupText(line);
        if (!mayActOnTab(c, tab) || (group && !mayActOnGroup(c, group->first)))
            return;
        CommandLine* cmd = m_engine.commandLine();
        bool sent = false;
        if (cmd) {
            // The outermost origin wins: the audit says who on the web sent it.
            const SendOrigin origin(c.who.origin());
            sent = cmd->submitTo(tab - 1, line);
        }
        if (!sent)
            return c.reply->error(502, QStringLiteral("the command could not be sent"));
        c.reply->json(200, QJsonObject{});
        return;
    }
    c.reply->error(404, QStringLiteral("no such call"));
}

} // namespace morva
