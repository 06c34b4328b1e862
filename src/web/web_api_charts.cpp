// The charts: player counts over time from the history, per server, for the pages to draw.
#include "web/web_api.h"

#include "core/acting_admin.h"
#include "core/server_table.h"
#include "core/text_codec.h"
#include "history/history.h"
#include "history/sample_ranges.h"
#include "root/engine.h"

#include <QJsonArray>
#include <QSet>

namespace morva {

void WebApi::charts(const Call& c)
{
    // Only GET /api/charts/players exists. The path is checked before the role, so any other path
    // is a 404 whatever the caller may do.
    if (c.path != QStringList{QStringLiteral("charts"), QStringLiteral("players")} || c.method != "GET")
        return c.reply->error(404, QStringLiteral("no such call"));
    if (!permitted(c, WebAction::ReadHistory))
        return;
    const QString rangeText = c.query.queryItemValue(QStringLiteral("range"));
    // An empty range picks the first SampleRanges entry; an unmatched key leaves `range` null,
    // which becomes a 400.
    const SampleRange* range = rangeText.isEmpty() ? &SampleRanges[0] : nullptr;
    for (const SampleRange& r : SampleRanges)
        if (rangeText == QLatin1String(r.key))
            range = &r;
    if (!range)
        return c.reply->error(400, QStringLiteral("range is 24h, 7d or 30d"));
    int step = range->stepSeconds;
    // A coarser step for an overview (the fleet's strips); never a finer one.
    if (const QString stepText = c.query.queryItemValue(QStringLiteral("step")); !stepText.isEmpty()) {
        bool ok = false;
        // The step must be a whole number from the range's own step up to one day, 86400 seconds;
        // text that is not a number is refused.
        step = stepText.toInt(&ok);
        if (!ok || step < range->stepSeconds || step > 86400)
            return c.reply->error(400,
                                  QStringLiteral("step is %1 to 86400 seconds for this range").arg(range->stepSeconds));
    }
    History* h = m_engine.history();
    if (!h || !h->active())
        return c.reply->error(503, QStringLiteral("the history is off"));

    // An account limited to groups sees the servers of its groups only, by their names.
    const Actor actor = c.who.actor(m_config);
    // An account with any group is limited; an empty group list sees every server.
    const bool limited = !actor.groups.isEmpty();
    QSet<QString> visible;
    // The visible names come from the current server table, passed through fromServer so they
    // compare equal to the names in the samples.
    if (limited) {
        const ServerTable& servers = m_engine.servers();
        for (int i = 0; i < servers.count(); ++i)
            if (actor.mayActOn(servers.at(i).groups()))
                visible.insert(fromServer(servers.at(i).name()));
    }
    SampleQuery q = range->query(now(), c.query.queryItemValue(QStringLiteral("server"), QUrl::FullyDecoded));
    // A server that is asked for but not visible is a 403. With no server named, every server is
    // queried, and hidden ones are filtered out in the callback.
    if (limited && !q.server.isEmpty() && !visible.contains(q.server))
        return c.reply->error(403, QStringLiteral("%1 may see only servers of the groups %2")
                                       .arg(QString::fromUtf8(c.who.user), c.who.groups.join(QStringLiteral(", "))));
    q.stepSeconds = step;
    // The reply and the values the callback needs are copied, because the callback runs after this
    // call returns and `c` is only a reference.
    const ReplyPtr reply = c.reply;
    const QString name = QString::fromLatin1(range->key);
    // A new series starts each time a sample's server differs from the previous one's, so samples
    // that come in runs per server give one entry per server.
    h->playerSamples(q, this, [reply, limited, visible, name, q](const QList<PlayerSample>& samples) {
        QJsonArray servers;
        QJsonArray points;
        QString current;
        const auto close = [&] {
            // `current` is null only before the first kept sample, so an empty result gives an
            // empty "servers" list.
            if (!current.isNull())
                servers.append(QJsonObject{{"name", current}, {"points", points}});
            points = QJsonArray();
        };
        for (const PlayerSample& s : samples) {
            if (limited && !visible.contains(s.server.name))
                continue;
            if (s.server.name != current) {
                close();
                current = s.server.name;
            }
            points.append(QJsonArray{s.time, s.players});
        }
        close();
        // "from" is rounded down to a whole step: a from of 1000 with a step of 300 is sent as
        // 900.
        reply->json(200, QJsonObject{{"range", name},
                                     {"from", q.from - q.from % q.stepSeconds},
                                     {"to", q.to},
                                     {"step", q.stepSeconds},
                                     {"servers", servers}});
    });
}

} // namespace morva
