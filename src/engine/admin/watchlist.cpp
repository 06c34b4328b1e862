/*
 * Keeps the watch entries in force, each a player or chat target limited to server groups, and
 * reports players who match them. Joins, refreshes and, while a chat watch exists, chat lines lead
 * to checkPlayer() or onChat(), and each match to recordHit(), which stores the hit and notifies
 * at most once per entry and player every NotifySeconds. watch(), unwatch(), edit() and the expiry
 * timer all go through commit(), which saves the change and updates the list through put(). put()
 * keeps m_watches oldest first in step with m_place, m_byKey and the chat and ending counts;
 * listChanged() then drops cached player checks and re-arms the timer.
 */
#include "admin/watchlist.h"

#include "admin/duration_text.h"
#include "admin/moderation_store.h"
#include "admin/watchlist_rules.h"
#include "config/event_table.h"
#include "core/connection_manager.h"
#include "core/engine_core.h"
#include "core/line_pipeline.h"
#include "core/moderation_json.h"
#include "core/server_groups.h"
#include "core/server_table.h"
#include "core/text_codec.h"

#include <QDateTime>

#include <algorithm>

namespace morva {

namespace {

using namespace watch_rules;

// The timer never waits longer than an hour; expireDue() then finds nothing due and arms it again,
// so a far-off end is reached in steps, and the wait always fits the int setInterval takes.
constexpr qint64 MaxExpiryWaitMs = 3600 * 1000;
// What is remembered of hits told and players checked is pruned past this many keys (a flood of
// distinct players).
constexpr int MaxToldKeys = 4096;

// Words as chat watches compare them: runs of letters and digits, lower case.
QStringList chatWords(const QString& text)
{
    // Example: "Free V-Bucks!" gives "free", "v" and "bucks"; every other character only splits
    // words.
    QStringList out;
    QString word;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            word += c.toLower();
        } else if (!word.isEmpty()) {
            out.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        out.append(word);
    return out;
}

QString timeText(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Example: a reason "pays $5" is passed to the script as "pays &5".
QByteArray noDollars(QByteArray value)
{
    // What players and admins typed must not become a variable of the script.
    value.replace('$', '&');
    return value;
}

// The same target on the same groups is one entry.
QString keyOf(const QString& target, const QStringList& groups)
{
    // Example: "name:Major" on groups eu and us gives "name:major\neu,us"; the target's case does
    // not matter, the groups' order as stored does.
    return target.toLower() + QLatin1Char('\n') + groups.join(QLatin1Char(','));
}

// A scope names groups a server can be in ("all" is every server: no scope at all).
QString scopeRefusal(const QStringList& scope)
{
    // The first refused group name decides the answer; an empty scope passes.
    for (const QString& g : scope)
        if (const QString no = server_groups::nameRefusal(g); !no.isEmpty())
            return no;
    return {};
}

QString firstWordLower(const QByteArray& text)
{
    const QByteArray t = text.trimmed();
    const qsizetype space = t.indexOf(' ');
    // The bytes are read as Latin-1, enough to compare the ASCII command words.
    return QString::fromLatin1(space < 0 ? t : t.left(space)).toLower();
}

} // namespace

Watchlist::Watchlist(EngineCore& core, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_expiry(core.timerFactory().createTimer())
{
    // Single shot: armExpiry() sets the next wait after every list change and every expiry run.
    m_expiry->setSingleShot(true);
    connect(m_expiry.get(), &Timer::timeout, this, &Watchlist::expireDue);
    connect(&core.pipeline(), &LinePipeline::playerJoining, this, &Watchlist::onJoining);
    connect(&core.pipeline(), &LinePipeline::packetApplied, this, &Watchlist::onRefresh);
    connect(&core.connections(), &ConnectionManager::serverConnectionChanged, this, &Watchlist::onConnectionChanged);
    // Tabs are known by index: a tab made or closed shifts them, so what was seen starts over.
    connect(&core.servers(), &ServerTable::serverRemoved, this, [this] {
        m_seen.clear();
        m_watchedCache.clear();
    });
    // A server's groups decide which entries hold on it.
    const auto followGroups = [this](int i) {
        // Connected for each server already listed and for each one created later. Any group
        // change drops what was decided per player, since entries may now hold or no longer hold
        // on that server.
        connect(&m_core.servers().at(i), &Server::groupsChanged, this, [this] {
            m_watchedCache.clear();
            for (Seen& s : m_seen)
                s.checked.clear();
            Q_EMIT changed();
        });
    };
    connect(&core.servers(), &ServerTable::serverCreated, this, followGroups);
    for (int i = 0; i < core.servers().count(); ++i)
        followGroups(i);
}

Watchlist::~Watchlist()
{
    if (m_chatConnection)
        disconnect(m_chatConnection); // the pipeline stops working out chat for nobody
}

void Watchlist::setStore(ModerationStore* store)
{
    m_store = store;
    if (m_store && m_store->keeps())
        m_store->entries(ModKind::Watch, false, this, [this](const QList<ModEntry>& e) { loaded(e); });
}

void Watchlist::applyStored(const ModEntry& entry)
{
    if (entry.kind != ModKind::Watch)
        return;
    put(entry);
    listChanged();
}

void Watchlist::loaded(const QList<ModEntry>& entries)
{
    // Entries made while the store was answering stay (they are in its queue already).
    std::vector<Watch> madeMeanwhile = std::move(m_watches);
    m_watches.clear();
    m_byKey.clear();
    m_place.clear();
    m_chatWatches = 0;
    m_ending = 0;
    // The store answers newest first; the list keeps them oldest first.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        if (it->kind == ModKind::Watch && it->lifted == 0)
            put(*it);
    // An entry made meanwhile is usually in the store's answer too; m_place skips those so none is
    // put twice.
    for (const Watch& w : madeMeanwhile)
        if (!m_place.contains(w.entry.id))
            put(w.entry);
    listChanged();
    expireDue(); // those that ran out while MORVA was not running
}

qint64 Watchlist::now() const
{
    return m_core.clock().now().toSecsSinceEpoch();
}

bool Watchlist::holdsOn(const ModEntry& entry, int tab) const
{
    // An entry with no groups holds on every server; one with groups holds only on a valid tab
    // sharing at least one of them.
    if (entry.groups.isEmpty())
        return true;
    if (!m_core.servers().valid(tab))
        return false;
    const QStringList& mine = m_core.servers().at(tab).groups();
    return std::any_of(entry.groups.cbegin(), entry.groups.cend(), [&](const QString& g) { return mine.contains(g); });
}

const Watchlist::Watch* Watchlist::find(const QString& idOrTarget, QString* problem) const
{
    QStringList ids;
    for (const Watch& w : m_watches)
        ids.append(w.entry.id);
    // An id match wins over reading the same text as a target.
    if (const QString id = matchId(idOrTarget, ids); !id.isEmpty())
        return &m_watches[size_t(m_place.value(id))];
    const auto parsed = parseModTarget(idOrTarget, true);
    if (const ModTarget* t = std::get_if<ModTarget>(&parsed)) {
        const QString written = writtenForm(*t);
        const Watch* found = nullptr;
        int count = 0;
        for (const Watch& w : m_watches) {
            // The written forms compare without regard to case.
            if (w.entry.target.compare(written, Qt::CaseInsensitive) == 0) {
                found = &w;
                ++count;
            }
        }
        // One match is the entry; more than one means the same target on different groups, and the
        // caller must give the id. `problem` must not be null: every failing path writes to it.
        if (count == 1)
            return found;
        if (count > 1) {
            *problem =
                QStringLiteral("'%1' is watched %2 times (different groups): give the id").arg(written).arg(count);
            return nullptr;
        }
    }
    *problem = QStringLiteral("No watch entry in force is '%1'").arg(idOrTarget.trimmed());
    return nullptr;
}

ModOutcome Watchlist::watch(const QString& targetText, qint64 seconds, const QString& reason, const QStringList& groups)
{
    const Actor actor = ActingAdmin::current();
    const QStringList scope = scopeOf(groups);
    // Checks run in order: scope names, the actor's right to that scope, target, duration, reason,
    // size, duplicates; the first refusal is returned.
    if (const QString no = scopeRefusal(scope); !no.isEmpty())
        return {false, no, {}};
    if (const QString no = actorRefusal(actor, scope, nullptr); !no.isEmpty())
        return {false, no, {}};
    const auto parsed = parseModTarget(targetText, true);
    if (const QString* no = std::get_if<QString>(&parsed))
        return {false, *no, {}};
    const ModTarget& target = std::get<ModTarget>(parsed);
    // Zero seconds means until lifted.
    if (seconds < 0 || seconds > MaxDurationSeconds)
        return {false, QStringLiteral("A watch lasts at most %1").arg(formatDuration(MaxDurationSeconds)), {}};
    if (const QString no = textRefusal(reason, QStringLiteral("A reason"), false); !no.isEmpty())
        return {false, no, {}};
    if (int(m_watches.size()) >= MaxEntries)
        return {
            false, QStringLiteral("The watchlist is full (%L1 entries in force): lift some first").arg(MaxEntries), {}};
    const QString written = writtenForm(target);
    // The same target (any case) on the same groups is refused; the same target on other groups is
    // a separate entry.
    if (const auto same = m_byKey.constFind(keyOf(written, scope)); same != m_byKey.cend())
        return {false, QStringLiteral("'%1' is watched already (%2)").arg(written, same->left(8)), {}};

    ModEntry e;
    e.id = newId();
    e.kind = ModKind::Watch;
    e.target = written;
    e.groups = scope;
    e.reason = reason.trimmed();
    e.admin = actor.name;
    e.origin = originNow();
    e.rank = actor.rank;
    e.start = now();
    // Example: 3600 seconds from a start of 1000 give end 4600; 0 keeps end 0, which never
    // expires.
    e.end = seconds > 0 ? e.start + seconds : 0;
    const QString until =
        seconds > 0 ? QStringLiteral("for %1").arg(formatDuration(seconds)) : QStringLiteral("until lifted");
    return commit({}, e, QStringLiteral("made"), e.reason,
                  QStringLiteral("Watching %1 %2 on %3 (%4)").arg(written, until, scopeText(scope), e.id.left(8)));
}

ModOutcome Watchlist::unwatch(const QString& idOrTarget, const QString& reason)
{
    QString problem;
    const Watch* w = find(idOrTarget, &problem);
    if (!w)
        return {false, problem, {}};
    if (const QString no = actorRefusal(ActingAdmin::current(), w->entry.groups, &w->entry); !no.isEmpty())
        return {false, no, {}};
    if (const QString no = textRefusal(reason, QStringLiteral("A reason"), false); !no.isEmpty())
        return {false, no, {}};
    // The entry is copied before commit(), since put() erases it from m_watches and `w` would then
    // point at moved or freed memory.
    const ModEntry before = w->entry;
    ModEntry after = before;
    after.lifted = now();
    return commit(before, after, QStringLiteral("lifted"), reason.trimmed(),
                  QStringLiteral("No longer watching %1 (%2)").arg(before.target, before.id.left(8)));
}

ModOutcome Watchlist::edit(const QString& id, std::optional<qint64> end, std::optional<QString> reason,
                           std::optional<QStringList> groups, const QString& why)
{
    const Watch* w = nullptr;
    QStringList ids;
    for (const Watch& x : m_watches)
        ids.append(x.entry.id);
    if (const QString found = matchId(id, ids); !found.isEmpty())
        w = &m_watches[size_t(m_place.value(found))];
    // Only an id or its leading part is accepted here, not a target.
    if (!w)
        return {false, QStringLiteral("No watch entry in force has the id '%1'").arg(id), {}};
    const Actor actor = ActingAdmin::current();
    if (const QString no = actorRefusal(actor, w->entry.groups, &w->entry); !no.isEmpty())
        return {false, no, {}};
    ModEntry after = w->entry;
    // New groups are checked both as names and against the actor, who must be allowed the old
    // scope (above) and the new one.
    if (groups) {
        after.groups = scopeOf(*groups);
        if (const QString no = scopeRefusal(after.groups); !no.isEmpty())
            return {false, no, {}};
        if (const QString no = actorRefusal(actor, after.groups, nullptr); !no.isEmpty())
            return {false, no, {}};
    }
    if (end) {
        // An end of 0 means until lifted; a nonzero end must lie in the future and at most
        // MaxDurationSeconds from now.
        if (*end != 0 && *end <= now())
            return {false, QStringLiteral("The new end has passed already: lift the entry instead"), {}};
        if (*end < 0 || *end - now() > MaxDurationSeconds)
            return {false, QStringLiteral("A watch lasts at most %1").arg(formatDuration(MaxDurationSeconds)), {}};
        after.end = *end;
    }
    if (reason) {
        if (const QString no = textRefusal(*reason, QStringLiteral("A reason"), false); !no.isEmpty())
            return {false, no, {}};
        after.reason = reason->trimmed();
    }
    if (const QString no = textRefusal(why, QStringLiteral("A reason"), false); !no.isEmpty())
        return {false, no, {}};
    // An edit that changes nothing is reported as done without any change record.
    if (after == w->entry)
        return {true, QStringLiteral("Nothing to change in %1").arg(after.id.left(8)), after};
    const ModEntry before = w->entry;
    return commit(before, after, QStringLiteral("edited"), why.trimmed(),
                  QStringLiteral("Watch %1 changed").arg(before.id.left(8)));
}

ModOutcome Watchlist::commit(const ModEntry& before, const ModEntry& after, const QString& action, const QString& why,
                             const QString& message)
{
    // Expiry is credited to "morva" rather than to the acting admin, as no admin caused it.
    const bool expired = action == QLatin1String("expired");
    ModChange change;
    change.entryId = after.id;
    change.time = now();
    change.action = action;
    change.admin = expired ? QStringLiteral("morva") : ActingAdmin::current().name;
    change.origin = expired ? QStringLiteral("morva") : originNow();
    change.why = why;
    change.before = before.id.isEmpty() ? QString() : entryJsonText(before);
    change.after = entryJsonText(after);
    if (m_store && m_store->keeps()) {
        m_store->save(ModerationBatch{{after}, {change}, {}});
    } else {
        // Without a store, lifted entries are also kept in m_memoryEnded so ended() can list them.
        m_memoryChanges[after.id].append(change);
        if (after.lifted != 0)
            m_memoryEnded.append(after);
    }
    // The save comes first and put() after; put() takes a lifted entry out of the list.
    put(after);
    listChanged();
    return {true, message, after};
}

void Watchlist::put(const ModEntry& entry)
{
    const auto known = m_place.constFind(entry.id);
    // -1 for an id not yet listed.
    const qsizetype place = known == m_place.cend() ? -1 : *known;
    // The old entry's key and counts are taken off first, so the branches below can add the new
    // ones or leave them off.
    if (place >= 0) {
        const Watch& old = m_watches[size_t(place)];
        m_byKey.remove(keyOf(old.entry.target, old.entry.groups));
        m_chatWatches -= old.target.kind == ModTarget::Chat;
        m_ending -= old.entry.end != 0;
    }
    const auto parsed = parseModTarget(entry.target, true);
    const ModTarget* target = std::get_if<ModTarget>(&parsed);
    // Lifted, or not a target this version reads (kept in the store, never matched): not in the list.
    if (entry.lifted != 0 || !target) {
        if (place >= 0) {
            // Erasing shifts every later entry down by one, so their places are rewritten:
            // removing place 2 of 5 moves the entries at 3 and 4 to 2 and 3.
            m_watches.erase(m_watches.begin() + place);
            m_place.remove(entry.id);
            for (size_t i = size_t(place); i < m_watches.size(); ++i)
                m_place[m_watches[i].entry.id] = qsizetype(i);
        }
        return;
    }
    m_byKey.insert(keyOf(entry.target, entry.groups), entry.id);
    m_chatWatches += target->kind == ModTarget::Chat;
    m_ending += entry.end != 0;
    // Chat watches keep their words split once here, so each chat line is compared against ready
    // word lists.
    Watch w{entry, *target, target->kind == ModTarget::Chat ? chatWords(target->text) : QStringList()};
    if (place >= 0) {
        m_watches[size_t(place)] = std::move(w);
    } else {
        // A new entry goes to the end, keeping the vector oldest first.
        m_place.insert(entry.id, qsizetype(m_watches.size()));
        m_watches.push_back(std::move(w));
    }
}

void Watchlist::listChanged()
{
    // Whether a player is watched depends on the list, so both the cached answers and the
    // once-a-session checks start over.
    m_watchedCache.clear();
    for (Seen& s : m_seen)
        s.checked.clear();
    followChat();
    armExpiry();
    Q_EMIT changed();
}

// The pipeline works out who said what only while someone listens: only while a chat watch is in force.
void Watchlist::followChat()
{
    if (m_chatWatches > 0 && !m_chatConnection)
        m_chatConnection = connect(&m_core.pipeline(), &LinePipeline::chatSaid, this, &Watchlist::onChat);
    else if (m_chatWatches == 0 && m_chatConnection)
        disconnect(std::exchange(m_chatConnection, {}));
}

QList<ModEntry> Watchlist::entries(const QString& text) const
{
    QList<ModEntry> out;
    const QString t = text.trimmed();
    // m_watches is oldest first; walking it backwards lists newest first. An empty text lists
    // every entry; otherwise a target, reason or admin containing it, or an id starting with it,
    // in any case.
    for (auto it = m_watches.crbegin(); it != m_watches.crend(); ++it) {
        const ModEntry& e = it->entry;
        if (t.isEmpty() || e.target.contains(t, Qt::CaseInsensitive) || e.reason.contains(t, Qt::CaseInsensitive) ||
            e.admin.contains(t, Qt::CaseInsensitive) || e.id.startsWith(t, Qt::CaseInsensitive))
            out.append(e);
    }
    return out;
}

void Watchlist::ended(QObject* receiver, std::function<void(const QList<ModEntry>&)> done)
{
    if (m_store && m_store->keeps()) {
        // The store is asked for every entry of the kind, and only the lifted ones are passed on.
        m_store->entries(ModKind::Watch, true, receiver, [done](const QList<ModEntry>& all) {
            QList<ModEntry> out;
            for (const ModEntry& e : all)
                if (e.lifted != 0)
                    out.append(e);
            done(out);
        });
        return;
    }
    // m_memoryEnded is appended in order, so reversing it gives newest first.
    QList<ModEntry> out(m_memoryEnded.crbegin(), m_memoryEnded.crend());
    done(out);
}

void Watchlist::changes(const QString& id, QObject* receiver, std::function<void(const QList<ModChange>&)> done)
{
    if (m_store && m_store->keeps())
        m_store->changes(id, receiver, std::move(done));
    else
        done(m_memoryChanges.value(id));
}

void Watchlist::hits(const QString& id, int limit, QObject* receiver, std::function<void(const QList<WatchHit>&)> done)
{
    if (m_store && m_store->keeps()) {
        m_store->hits(id, limit, receiver, std::move(done));
        return;
    }
    const QList<WatchHit> kept = m_memoryHits.value(id);
    QList<WatchHit> out;
    // Memory keeps hits oldest first; this takes the newest up to `limit`, none when `limit` is 0
    // or less.
    for (auto it = kept.crbegin(); it != kept.crend() && out.size() < limit; ++it)
        out.append(*it);
    done(out);
}

bool Watchlist::watched(int tab, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid) const
{
    if (m_watches.empty())
        return false;
    // The key covers the tab as well, since groups can make the same player watched on one server
    // and not on another. Chat watches never make a player watched.
    const QByteArray key = QByteArray::number(tab) + '\t' + name + '\t' + ip + '\t' + hwid;
    if (const auto known = m_watchedCache.constFind(key); known != m_watchedCache.cend())
        return *known;
    const bool found = std::any_of(m_watches.cbegin(), m_watches.cend(), [&](const Watch& w) {
        return w.target.kind != ModTarget::Chat && holdsOn(w.entry, tab) && matchesPlayer(w.target, name, ip, hwid);
    });
    // When full, the whole cache is dropped rather than pruned; later calls fill it again.
    if (m_watchedCache.size() >= MaxToldKeys)
        m_watchedCache.clear();
    m_watchedCache.insert(key, found);
    return found;
}

// ---- hits --------------------------------------------------------------------------------------

void Watchlist::onJoining(int tab, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid)
{
    // OpenSoldat's join request names nobody yet: the join line that follows does.
    if (!name.isEmpty())
        checkPlayer(tab, name, ip, hwid, QStringLiteral("joined"), false);
}

void Watchlist::onRefresh(int tab)
{
    if (m_watches.empty() || !m_core.servers().valid(tab))
        return;
    const RefreshImage& image = m_core.servers().at(tab).image();
    for (int e = 1; e <= RefreshImage::Entries; ++e) {
        // Only slots with a team digit up to 5 and a name are checked; the hwid is passed only
        // when the image is extended.
        if (image.PlayerTeam[e] > 5 || image.PlayerName[e].isEmpty())
            continue;
        // Refreshes pass onceASession true, so a player already checked in this session is not
        // checked again on every refresh.
        checkPlayer(tab, image.PlayerName[e], image.ipText(e), image.Extended ? image.PlayerHwid[e] : QByteArray(),
                    QStringLiteral("in a refresh"), true);
    }
}

void Watchlist::onConnectionChanged(int tab)
{
    // A new session on that server: players present are told once more (and its groups may be new).
    m_seen.remove(tab);
    m_watchedCache.clear();
}

void Watchlist::checkPlayer(int tab, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid,
                            const QString& what, bool onceASession)
{
    // m_seen keeps, per tab, the players checked and the entry-player pairs already reported in
    // the session.
    Seen& seen = m_seen[tab];
    const QByteArray key = name + '\t' + ip + '\t' + hwid;
    // Joins pass onceASession false, so a join is always checked and reported, while a refresh
    // checks each player once.
    if (onceASession && seen.checked.contains(key))
        return;
    if (seen.checked.size() >= MaxToldKeys) // a long session of many players: check them again
        seen.checked.clear();
    seen.checked.insert(key);
    // Copies: a hit runs a script, which may change the list.
    std::vector<std::pair<ModEntry, ModTarget>> hit;
    for (const Watch& w : m_watches)
        if (w.target.kind != ModTarget::Chat && holdsOn(w.entry, tab) && matchesPlayer(w.target, name, ip, hwid))
            hit.emplace_back(w.entry, w.target);
    for (const auto& [entry, target] : hit) {
        // A report is keyed by entry id and lower-cased name, so a new address or hwid under the
        // same name is not reported again in the session.
        const QString reported = entry.id + QLatin1Char('\n') + QString::fromLatin1(name.toLower());
        // m_seen[tab] is looked up again each time instead of through `seen`, because an earlier
        // hit's script may have changed m_seen.
        if (onceASession && m_seen[tab].reported.contains(reported))
            continue;
        m_seen[tab].reported.insert(reported);
        recordHit(Watch{entry, target, {}}, tab, name, ip, what);
    }
}

void Watchlist::onChat(int tab, const QByteArray& name, const QByteArray& text)
{
    if (m_chatWatches == 0 || !m_core.servers().valid(tab))
        return;
    const QString said = fromServer(text);
    const QStringList words = chatWords(said);
    std::vector<Watch> hit;
    for (const Watch& w : m_watches) {
        if (w.target.kind != ModTarget::Chat || w.words.isEmpty() || !holdsOn(w.entry, tab))
            continue;
        // Every word of the watch must appear among the words said, in any order: watch words
        // "free" and "bucks" match "get FREE v-bucks".
        if (std::all_of(w.words.cbegin(), w.words.cend(), [&](const QString& x) { return words.contains(x); }))
            hit.push_back(w);
    }
    if (hit.empty())
        return;
    QByteArray ip;
    const RefreshImage& image = m_core.servers().at(tab).image();
    // The speaker's address comes from the current refresh image; it stays empty if no listed slot
    // has that name, and with several the last one wins.
    for (int e = 1; e <= RefreshImage::Entries; ++e)
        if (image.PlayerName[e] == name && image.PlayerTeam[e] <= 5)
            ip = image.ipText(e);
    for (const Watch& w : hit)
        recordHit(w, tab, name, ip, said);
}

void Watchlist::recordHit(const Watch& watch, int tab, const QByteArray& name, const QByteArray& ip,
                          const QString& what)
{
    const Server& s = m_core.servers().at(tab);
    WatchHit h;
    h.entryId = watch.entry.id;
    h.time = now();
    h.server = fromServer(s.name());
    h.player = fromServer(name);
    h.ip = QString::fromLatin1(ip);
    h.what = what;
    // Every hit is stored; in memory at most MemoryHitsPerEntry are kept per entry, the oldest
    // dropped first.
    if (m_store && m_store->keeps()) {
        m_store->save(ModerationBatch{{}, {}, {h}});
    } else {
        QList<WatchHit>& kept = m_memoryHits[h.entryId];
        kept.append(h);
        if (kept.size() > MemoryHitsPerEntry)
            kept.removeFirst();
    }

    // A repeat for the same entry and player within NotifySeconds is stored but neither emitted,
    // raised nor announced.
    const QString key = h.entryId + QLatin1Char('\n') + h.player.toLower();
    const auto last = m_lastTold.constFind(key);
    if (last != m_lastTold.cend() && h.time - *last < NotifySeconds)
        return;
    // At the size cap only keys older than NotifySeconds are dropped, so the limit still holds for
    // recent ones.
    if (m_lastTold.size() >= MaxToldKeys)
        m_lastTold.removeIf([&](const auto& it) { return h.time - it.value() >= NotifySeconds; });
    m_lastTold.insert(key, h.time);

    Q_EMIT hit(watch.entry, tab, h);
    // Receivers of the signal may change the servers, so the tab is checked again before its
    // connection is read.
    if (!m_core.servers().valid(tab))
        return;
    const ServerConnection& c = m_core.servers().at(tab).connection();
    // Text typed by admins or players passes through noDollars; the name and address go in as
    // received.
    m_core.raiseServerEvent(tab, EvOnWatch,
                            {"$WATCH_ID", "$WATCH_TARGET", "$WATCH_REASON", "$WATCH_WHAT", "$PLAYER_NAME", "$PLAYER_IP",
                             "$SERVER_IP", "$SERVER_PORT"},
                            {watch.entry.id.toLatin1(), noDollars(toServer(watch.entry.target)),
                             noDollars(toServer(watch.entry.reason)), noDollars(toServer(what)), name, ip, c.host(),
                             QByteArray::number(c.port())});
    m_core.announceToChannel(describe(watch.entry, h));
}

QByteArray Watchlist::describe(const ModEntry& entry, const WatchHit& hit)
{
    const QString who = hit.ip.isEmpty() ? hit.player : QStringLiteral("%1 (%2)").arg(hit.player, hit.ip);
    const QString what = hit.what == QLatin1String("joined") || hit.what == QLatin1String("in a refresh")
                             ? hit.what
                             : QStringLiteral("said \"%1\"").arg(hit.what);
    QString line = QStringLiteral("Watched %1 %2 on %3 [%4").arg(who, what, hit.server, entry.target);
    if (!entry.reason.isEmpty())
        line += QStringLiteral(": ") + entry.reason;
    return toServer(line + QLatin1Char(']'));
}

// ---- expiry ------------------------------------------------------------------------------------

void Watchlist::armExpiry()
{
    // m_ending counts entries with an end; none means nothing to wait for.
    if (m_ending == 0) {
        m_expiry->setEnabled(false);
        return;
    }
    qint64 next = 0;
    for (const Watch& w : m_watches)
        if (w.entry.end != 0 && (next == 0 || w.entry.end < next))
            next = w.entry.end;
    if (next == 0) {
        m_expiry->setEnabled(false);
        return;
    }
    // Example: an end 90 seconds away arms 90000 ms; one already past arms 1 ms, so expireDue()
    // runs almost at once.
    const qint64 waitMs = std::clamp<qint64>((next - now()) * 1000, 1, MaxExpiryWaitMs);
    m_expiry->setInterval(int(waitMs));
    m_expiry->setEnabled(true);
}

void Watchlist::expireDue()
{
    const qint64 t = now();
    std::vector<ModEntry> due;
    // Due entries are collected first, since commit() removes each from m_watches, which would
    // otherwise be changing under the loop.
    for (const Watch& w : m_watches)
        if (w.entry.end != 0 && w.entry.end <= t)
            due.push_back(w.entry);
    for (const ModEntry& before : due) {
        ModEntry after = before;
        // lifted is set to the end, not to now, so an entry found late (after a restart) is
        // recorded as ending when its time ran out.
        after.lifted = before.end;
        commit(before, after, QStringLiteral("expired"), QStringLiteral("its time ran out"),
               QStringLiteral("Watch %1 ran out").arg(before.id.left(8)));
    }
    armExpiry();
}

// ---- commands ----------------------------------------------------------------------------------

bool Watchlist::handles(int, const QByteArray& text) const
{
    const QString first = firstWordLower(text);
    return first == QLatin1String("/mwatch") || first == QLatin1String("/munwatch") ||
           first == QLatin1String("/mwatches");
}

void Watchlist::run(int tab, const QByteArray& text, const QStringList& scope)
{
    QString rest = fromServer(text.trimmed());
    const QString command = takeWord(rest).toLower();
    // Each command gets the text after its word; handles() has already found one of the three
    // words.
    if (command == QLatin1String("/mwatch"))
        runWatch(tab, rest, scope);
    else if (command == QLatin1String("/munwatch"))
        runUnwatch(tab, rest);
    else if (command == QLatin1String("/mwatches"))
        runList(tab, rest.trimmed());
}

void Watchlist::answer(int tab, const QString& text)
{
    m_core.consoleLine(tab, toServer(text));
}

void Watchlist::runWatch(int tab, QString rest, const QStringList& scope)
{
    const QString target = takeWord(rest);
    if (target.isEmpty()) {
        answer(tab, QStringLiteral("Usage: /mwatch TARGET [DURATION] [REASON...] (TARGET: a name pattern, an IPv4 "
                                   "address or range, hwid:ID or \"chat:WORDS\")"));
        return;
    }
    qint64 seconds = 0;
    // If the second word reads as a duration it sets the length and the reason starts after it;
    // otherwise the whole rest is the reason and the watch lasts until lifted.
    QString reason = rest.trimmed();
    QString afterDuration = rest;
    const QString second = takeWord(afterDuration);
    if (const std::optional<qint64> d = parseDuration(second)) {
        seconds = *d;
        reason = afterDuration.trimmed();
    }
    const ModOutcome o = watch(target, seconds, reason, scope);
    answer(tab, o.message);
}

void Watchlist::runUnwatch(int tab, QString rest)
{
    const QString target = takeWord(rest);
    if (target.isEmpty()) {
        answer(tab, QStringLiteral("Usage: /munwatch TARGET|ID [REASON...]"));
        return;
    }
    answer(tab, unwatch(target, rest.trimmed()).message);
}

void Watchlist::runList(int tab, const QString& text)
{
    const QList<ModEntry> list = entries(text);
    for (const ModEntry& e : list) {
        const QString until =
            e.end == 0 ? QStringLiteral("until lifted") : QStringLiteral("until %1").arg(timeText(e.end));
        QString line = QStringLiteral("%1 %2 %3, %4, by %5 (%6)")
                           .arg(e.id.left(8), e.target, until, scopeText(e.groups), e.admin, e.origin);
        if (!e.reason.isEmpty())
            line += QStringLiteral(": ") + e.reason;
        answer(tab, line);
    }
    if (list.isEmpty()) {
        answer(tab, text.isEmpty() ? QStringLiteral("No watch entries in force")
                                   : QStringLiteral("No watch entries in force match '%1'").arg(text));
        return;
    }
    answer(tab, QStringLiteral("%1 watch entries in force").arg(list.size()));
    // One entry named: its latest hits too, as the store has them.
    if (list.size() == 1 && text.size() >= 8 && list.first().id.startsWith(text, Qt::CaseInsensitive)) {
        const ModEntry e = list.first();
        // Text of 8 or more characters that starts the only listed entry's id counts as naming it.
        // The hits may arrive later, after the tab is gone, hence the check inside the callback.
        hits(e.id, 20, this, [this, tab, e](const QList<WatchHit>& found) {
            if (!m_core.servers().valid(tab))
                return;
            for (const WatchHit& h : found)
                answer(tab, QStringLiteral("  hit %1 %2%3 on %4: %5")
                                .arg(timeText(h.time), h.player,
                                     h.ip.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(h.ip), h.server, h.what));
            answer(tab, QStringLiteral("  %1 hits listed for %2").arg(found.size()).arg(e.id.left(8)));
        });
    }
}

} // namespace morva
