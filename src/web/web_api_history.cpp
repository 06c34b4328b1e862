// The history's search, player records and audit, answered when the history's worker has.
#include "web/web_api.h"

#include "history/history.h"
#include "root/engine.h"

#include <QJsonArray>

namespace morva {

namespace {

// A limit that is not a number, or is zero or below, gives the fallback; larger ones are capped,
// so "5000" gives 1000 and "0" gives the fallback.
int limitOf(const QUrlQuery& query, int fallback)
{
    bool ok = false;
    const int n = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    return ok && n > 0 ? std::min(n, 1000) : fallback;
}

QString item(const QUrlQuery& query, const char* name)
{
    // Fully decoded, so an escaped character in the query reaches the history as plain text.
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// A record of a store shared by several services names the one that made it.
QJsonObject withInstance(QJsonObject o, const QString& instance)
{
    if (!instance.isEmpty())
        o.insert(QStringLiteral("instance"), instance);
    return o;
}

} // namespace

void WebApi::history(const Call& c)
{
    // Only GET /api/history/<what> is served; the kind is checked next.
    if (c.path.size() != 2 || c.method != "GET")
        return c.reply->error(404, QStringLiteral("no such call"));
    History* h = m_engine.history();
    const QString& what = c.path[1];
    // The audit needs ReadAudit, while search and players need ReadHistory.
    const bool audit = what == QLatin1String("audit");
    if (!audit && what != QLatin1String("search") && what != QLatin1String("players"))
        return c.reply->error(404, QStringLiteral("no such call"));
    if (!permitted(c, audit ? WebAction::ReadAudit : WebAction::ReadHistory))
        return;
    // Checked after the role, so a refused caller gets 403 even when the history is off.
    if (!h || !h->active())
        return c.reply->error(503, QStringLiteral("the history is off"));
    // Only the reply is captured by the callbacks, which run when the history's worker answers.
    const ReplyPtr reply = c.reply;
    if (what == QLatin1String("search")) {
        SearchQuery q;
        q.words = item(c.query, "q");
        q.server = item(c.query, "server");
        q.limit = limitOf(c.query, 100);
        // Search words the history refuses are answered 400 with its reason, before anything is
        // queued.
        if (const QString problem = History::searchProblem(q.words); !problem.isEmpty())
            return reply->error(400, problem);
        h->search(q, this, [reply](const SearchResult& r) {
            QJsonArray hits;
            for (const SearchHit& hit : r.hits)
                hits.append(withInstance(QJsonObject{{"id", hit.id},
                                                     {"time", hit.time},
                                                     {"server", hit.server},
                                                     {"kind", int(hit.kind)},
                                                     {"text", hit.text}},
                                         hit.instance));
            // "estimated" says whether "total" was counted exactly or estimated.
            reply->json(200, QJsonObject{{"hits", hits}, {"total", r.total}, {"estimated", r.totalEstimated}});
        });
    } else if (what == QLatin1String("players")) {
        // Player records take only the "q" text; no limit is passed.
        h->players(item(c.query, "q"), this, [reply](const QList<PlayerRecord>& records) {
            QJsonArray out;
            for (const PlayerRecord& p : records)
                out.append(withInstance(QJsonObject{{"name", p.name},
                                                    {"ip", p.ip},
                                                    {"server", p.server},
                                                    {"firstSeen", p.firstSeen},
                                                    {"lastSeen", p.lastSeen},
                                                    {"sessions", p.sessions}},
                                        p.instance));
            reply->json(200, QJsonObject{{"players", out}});
        });
    } else {
        // Audit rows are filtered by server, origin and contained text, with the same limit rule
        // as the search.
        ActionFilter f;
        f.server = item(c.query, "server");
        f.origin = item(c.query, "origin");
        f.contains = item(c.query, "q");
        f.limit = limitOf(c.query, 100);
        h->actions(f, this, [reply](const QList<ActionRow>& rows) {
            QJsonArray out;
            for (const ActionRow& a : rows)
                out.append(withInstance(
                    QJsonObject{{"time", a.time}, {"server", a.server}, {"origin", a.origin}, {"line", a.line}},
                    a.instance));
            reply->json(200, QJsonObject{{"actions", out}});
        });
    }
}

} // namespace morva
