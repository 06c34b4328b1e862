// MORVA's own moderation: the ban list and its exemptions, the watchlist and its hits, players' notes.
// The routes only read the request and answer: every rule (targets, durations, scopes, the actor's
// groups, longest ban and rank, the bounds) is the engine's, and its refusal is the answer's error.
#include "web/web_api.h"

#include "admin/ban_list.h"
#include "admin/duration_text.h"
#include "admin/player_notes.h"
#include "admin/watchlist.h"
#include "core/moderation_json.h"
#include "core/server_groups.h"
#include "root/engine.h"

#include <QJsonArray>

namespace morva {

namespace {

// Returns the named query item with percent escapes decoded; an absent item gives an empty string,
// which the list routes pass on as "no filter" and notes() refuses.
QString item(const QUrlQuery& query, const char* name)
{
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// A positive integer "limit" is capped at 1000, so limit=5000 gives 1000; a missing, zero,
// negative or non-numeric one gives the fallback, which is 100 on the hits route.
int limitOf(const QUrlQuery& query, int fallback)
{
    bool ok = false;
    const int n = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    return ok && n > 0 ? std::min(n, 1000) : fallback;
}

// These three helpers turn engine lists into JSON arrays through the toJson overloads and keep the
// engine's order.
QJsonArray entriesJson(const QList<ModEntry>& entries)
{
    QJsonArray out;
    for (const ModEntry& e : entries)
        out.append(toJson(e));
    return out;
}

QJsonArray changesJson(const QList<ModChange>& changes)
{
    QJsonArray out;
    for (const ModChange& c : changes)
        out.append(toJson(c));
    return out;
}

QJsonArray hitsJson(const QList<WatchHit>& hits)
{
    QJsonArray out;
    for (const WatchHit& h : hits)
        out.append(toJson(h));
    return out;
}

// A body's text field: absent is empty; anything but a string is refused.
bool textOf(const QJsonObject& json, const char* name, QString& out, QString& error)
{
    const QJsonValue v = json.value(QLatin1String(name));
    // An absent key and a JSON null both count as empty text and are accepted, so {"reason": null}
    // reads as an empty reason.
    if (v.isUndefined() || v.isNull()) {
        out.clear();
        return true;
    }
    if (!v.isString()) {
        error = QStringLiteral("%1 is a text").arg(QLatin1String(name));
        return false;
    }
    out = v.toString();
    return true;
}

// "duration": "2h" (a whole number and s, m, h, d or w), or empty / absent for "until lifted": the
// seconds, 0 for none.
std::optional<qint64> durationOf(const QJsonObject& json, QString& error)
{
    QString text;
    if (!textOf(json, "duration", text, error))
        return std::nullopt;
    // Whitespace-only text counts as "until lifted" and gives 0, the same as an absent or null
    // field.
    if (text.trimmed().isEmpty())
        return 0;
    // The trimmed text goes to parseDuration, so " 2h " is read as "2h", which is 7200 seconds; on
    // failure the empty optional is returned and error holds the refusal, which the caller sends
    // as a 400.
    const auto seconds = parseDuration(text.trimmed());
    if (!seconds)
        error = durationRefusal(text.trimmed());
    return seconds;
}

// "groups": a list of names or one text "eu, ctf"; absent, empty or naming "all": every server. A name
// is refused by the servers' own rule; whether the actor may act on them is the engine's to say.
std::optional<QStringList> scopeOf(const QJsonObject& json, QString& error)
{
    const QJsonValue v = json.value(QLatin1String("groups"));
    QStringList typed;
    // One text is split on commas, so "eu, ctf" gives two names; each piece is left to
    // normalized() as it is. Any type other than text, a list, absent or null is refused.
    if (v.isString()) {
        typed = v.toString().split(QLatin1Char(','));
    } else if (v.isArray()) {
        for (const QJsonValue& g : v.toArray()) {
            if (!g.isString()) {
                error = QStringLiteral("groups is a list of group names");
                return std::nullopt;
            }
            typed.append(g.toString());
        }
    } else if (!v.isUndefined() && !v.isNull()) {
        error = QStringLiteral("groups is a list of group names");
        return std::nullopt;
    }
    QStringList scope;
    for (const QString& g : typed) {
        const QString name = server_groups::normalized(g);
        // A name that normalizes to "all" ends the scan at once and gives the empty list, meaning
        // every server, so ["eu", "all"] gives [].
        if (name == server_groups::All)
            return QStringList();
        // Empty pieces are skipped, so "eu,,ctf" and a trailing comma are harmless.
        if (name.isEmpty())
            continue;
        if (const QString refusal = server_groups::nameRefusal(name); !refusal.isEmpty()) {
            error = refusal;
            return std::nullopt;
        }
        // Duplicates are kept once, in first-seen order: ["eu", "eu", "ctf"] gives ["eu", "ctf"].
        if (!scope.contains(name))
            scope.append(name);
    }
    return scope;
}

} // namespace

void WebApi::answer(const Call& c, const ModOutcome& outcome)
{
    // A refusal from the engine becomes a 400 carrying the engine's own message. Success is a 200
    // with the entry and the message.
    if (!outcome.ok)
        return c.reply->error(400, outcome.message);
    c.reply->json(200, QJsonObject{{"entry", toJson(outcome.entry)}, {"message", outcome.message}});
}

void WebApi::moderation(const Call& c)
{
    const QString& area = c.path.first();
    const bool bans = area == QLatin1String("bans");
    const bool exempt = area == QLatin1String("exemptions");
    const bool watch = area == QLatin1String("watchlist");
    BanList& banList = m_engine.banList();
    Watchlist& watchlist = m_engine.watchlist();
    // The callbacks below capture this copy of the reply rather than c, so they do not depend on
    // the Call they were made from.
    const ReplyPtr reply = c.reply;
    // value() gives an empty string when the path is shorter, so the path-size checks below, not
    // these strings, pick the route.
    const QString sub = c.path.value(1);
    const QString verb = c.path.value(2);
    QString error;

    if (c.method == "GET") {
        if (!permitted(c, WebAction::ReadModeration))
            return;
        // Each area's list is sent under its own key: "watches", "bans" or "exemptions".
        const QString key = watch  ? QStringLiteral("watches")
                            : bans ? QStringLiteral("bans")
                                   : QStringLiteral("exemptions");
        if (c.path.size() == 1) {
            const QString text = item(c.query, "text");
            const QList<ModEntry> list =
                watch ? watchlist.entries(text) : banList.entries(bans ? ModKind::Ban : ModKind::Exempt, text);
            return reply->json(200, QJsonObject{{key, entriesJson(list)}});
        }
        // Ended entries come back through a callback with this as its context, and the reply is
        // sent from there.
        if (c.path.size() == 2 && sub == QLatin1String("ended")) {
            auto done = [reply, key](const QList<ModEntry>& list) {
                reply->json(200, QJsonObject{{key, entriesJson(list)}});
            };
            if (watch)
                watchlist.ended(this, done);
            else
                banList.ended(bans ? ModKind::Ban : ModKind::Exempt, this, done);
            return;
        }
        // Here sub is the entry whose change history is asked for.
        if (c.path.size() == 3 && verb == QLatin1String("changes")) {
            auto done = [reply](const QList<ModChange>& list) {
                reply->json(200, QJsonObject{{"changes", changesJson(list)}});
            };
            if (watch)
                watchlist.changes(sub, this, done);
            else
                banList.changes(sub, this, done);
            return;
        }
        // Only the watchlist has hits. The number returned is limited by "limit": 100 by default,
        // 1000 at most.
        if (watch && c.path.size() == 3 && verb == QLatin1String("hits")) {
            watchlist.hits(sub, limitOf(c.query, 100), this, [reply](const QList<WatchHit>& list) {
                reply->json(200, QJsonObject{{"hits", hitsJson(list)}});
            });
            return;
        }
        return reply->error(404, QStringLiteral("no such call"));
    }
    // The method is checked before the permission, so PUT gets a 405 even from a caller without
    // rights. For POST, exemptions need ManageExempt, while bans and watches need Moderate.
    if (c.method != "POST")
        return reply->error(405, QStringLiteral("method not allowed"));
    if (!permitted(c, exempt ? WebAction::ManageExempt : WebAction::Moderate))
        return;

    QString reason;
    if (c.path.size() == 1) {
        // Make one.
        if (!textOf(c.json, "reason", reason, error))
            return reply->error(400, error);
        if (exempt) {
            QString player;
            QString ban;
            // The || stops at the first failing field, so error names only that one.
            if (!textOf(c.json, "player", player, error) || !textOf(c.json, "ban", ban, error))
                return reply->error(400, error);
            // Only the player must be non-blank here. An empty ban is passed to the engine for it
            // to judge.
            if (player.trimmed().isEmpty())
                return reply->error(400, QStringLiteral("player is needed: the name exempted"));
            return answer(c, banList.exempt(player, ban, reason));
        }
        QString target;
        if (!textOf(c.json, "target", target, error))
            return reply->error(400, error);
        const auto seconds = durationOf(c.json, error);
        // The scope is parsed only when the duration was valid, so error keeps the first refusal;
        // a failure of either gives a 400.
        const auto scope = seconds ? scopeOf(c.json, error) : std::nullopt;
        if (!seconds || !scope)
            return reply->error(400, error);
        return answer(c, watch ? watchlist.watch(target, *seconds, reason, *scope)
                               : banList.ban(target, *seconds, reason, *scope));
    }
    if (c.path.size() == 3 && verb == QLatin1String("lift")) {
        if (!textOf(c.json, "reason", reason, error))
            return reply->error(400, error);
        // Each area lifts through its own engine call. Exemptions use liftExemption.
        return answer(c, watch    ? watchlist.unwatch(sub, reason)
                         : exempt ? banList.liftExemption(sub, reason)
                                  : banList.lift(sub, reason));
    }
    // Exemptions have no edit route, so a two-part exemptions path falls through to the 404.
    if (c.path.size() == 2 && !exempt) {
        // Edit: what the body leaves out stays; "duration" counts from now ("" for until lifted).
        std::optional<qint64> end;
        if (c.json.contains(QLatin1String("duration"))) {
            const auto seconds = durationOf(c.json, error);
            if (!seconds)
                return reply->error(400, error);
            // The new end is absolute. With now() at 1000, "2h" gives 1000 + 7200 = 8200, "" gives
            // 0 (until lifted), and an absent key leaves end empty, so the stored end is kept.
            end = *seconds ? now() + *seconds : 0;
        }
        std::optional<QString> newReason;
        // contains() separates an absent reason, which is kept, from a null one, which textOf
        // turns into an empty reason that replaces the old one.
        if (c.json.contains(QLatin1String("reason"))) {
            if (!textOf(c.json, "reason", reason, error))
                return reply->error(400, error);
            newReason = reason;
        }
        std::optional<QStringList> scope;
        if (c.json.contains(QLatin1String("groups"))) {
            // "groups": null passes contains() and scopeOf turns it into the empty list, so the
            // entry then covers every server.
            scope = scopeOf(c.json, error);
            if (!scope)
                return reply->error(400, error);
        }
        QString why;
        // The "why" text is always read, and an absent one is sent as empty.
        if (!textOf(c.json, "why", why, error))
            return reply->error(400, error);
        return answer(c, watch ? watchlist.edit(sub, end, newReason, scope, why)
                               : banList.edit(sub, end, newReason, scope, why));
    }
    reply->error(404, QStringLiteral("no such call"));
}

void WebApi::notes(const Call& c)
{
    PlayerNotes& notes = m_engine.playerNotes();
    QString error;
    // Three routes: GET ?player= lists a player's notes, POST adds one, and POST /<id>/remove
    // deletes one. Each route needs its own permission.
    if (c.method == "GET" && c.path.size() == 1) {
        if (!permitted(c, WebAction::ReadModeration))
            return;
        const QString player = item(c.query, "player");
        if (player.isEmpty())
            return c.reply->error(400, QStringLiteral("player is needed"));
        return c.reply->json(200, QJsonObject{{"notes", entriesJson(notes.notesFor(player))}});
    }
    if (c.method == "POST" && c.path.size() == 1) {
        if (!permitted(c, WebAction::AddNote))
            return;
        QString player;
        QString text;
        if (!textOf(c.json, "player", player, error) || !textOf(c.json, "text", text, error))
            return c.reply->error(400, error);
        // Unlike the GET route, a blank player or text is not refused here; the engine's add()
        // decides.
        return answer(c, notes.add(player, text));
    }
    if (c.method == "POST" && c.path.size() == 3 && c.path[2] == QLatin1String("remove")) {
        if (!permitted(c, WebAction::ManageNotes))
            return;
        QString why;
        if (!textOf(c.json, "why", why, error))
            return c.reply->error(400, error);
        // c.path[1] is the note's id, handed to the engine unchecked.
        return answer(c, notes.remove(c.path[1], why));
    }
    c.reply->error(404, QStringLiteral("no such call"));
}

} // namespace morva
