/*
 * Holds the bans and exemptions in force, each list kept in order of start time, and changes them
 * on an admin's command. ban(), lift(), edit(), exempt() and liftExemption() check the acting
 * admin's rank, groups and limits, change a list, record() the change, and call listChanged().
 * listChanged() marks the BanIndex stale and moves the next expiry. m_same maps a
 * target-and-groups key to a ban id and must change together with m_bans. A one-second timer calls
 * expire() once the earliest end has passed. load() and applyStored() merge entries arriving from
 * the store.
 */
#include "admin/ban_list.h"

#include "admin/duration_text.h"
#include "admin/moderation_store.h"
#include "core/connection_manager.h"
#include "core/engine_core.h"
#include "core/line_pipeline.h"
#include "core/moderation_json.h"
#include "core/send_origin.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>

namespace morva {

namespace {

// An id is shown by its first characters; any unique start of at least this many finds it.
constexpr int ShortId = 8;
// A shorter start is never looked up, so a one- or two-character guess finds nothing rather than
// an arbitrary ban.
constexpr int MinIdPrefix = 4;

QString currentOrigin()
{
    const QByteArray origin = SendOrigin::current();
    // With no current send origin the change is put down to the command line.
    return origin.isEmpty() ? QStringLiteral("command line") : QString::fromUtf8(origin);
}

std::optional<QString> refuseReason(const QString& reason)
{
    if (reason.size() > BanList::MaxReasonLength)
        return QStringLiteral("The reason is longer than %1 characters").arg(BanList::MaxReasonLength);
    // Any character below 0x20, or DEL (0x7f), refuses the reason, which keeps it one line.
    for (const QChar c : reason)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("The reason must be one line without control characters");
    return std::nullopt;
}

QStringList lowered(const QStringList& groups)
{
    QStringList out;
    for (const QString& g : groups) {
        // Groups are trimmed and lowered, and empties, duplicates and "all" are dropped. So "all"
        // and an empty list both mean everywhere, and scopeText() shows either as "everywhere".
        const QString l = g.trimmed().toLower();
        if (!l.isEmpty() && l != QLatin1String("all") && !out.contains(l))
            out.append(l);
    }
    return out;
}

ModOutcome refused(const QString& why)
{
    return ModOutcome{false, why, {}};
}

// The same target whatever its case or how it was written ("1.2.3.4" and "ip:1.2.3.4/32").
QString targetKey(const QString& written)
{
    // A target that parses is keyed by its written form lowered; anything else by its raw text
    // lowered.
    const auto parsed = parseModTarget(written, true);
    if (const ModTarget* t = std::get_if<ModTarget>(&parsed))
        return writtenForm(*t).toLower();
    return written.toLower();
}

} // namespace

BanList::BanList(EngineCore& engine, ModerationStore* store, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_store(store)
    , m_expiry(engine.timerFactory().createTimer())
{
    // The timer only compares the clock with m_nextEnd, so a ban ends at most about a second after
    // its end.
    m_expiry->setInterval(1000);
    connect(m_expiry.get(), &Timer::timeout, this, [this] {
        if (m_nextEnd > 0 && now() >= m_nextEnd)
            expire();
    });
    connect(&engine.pipeline(), &LinePipeline::playerJoining, this, &BanList::onJoining);
    connect(&engine.pipeline(), &LinePipeline::packetApplied, this, &BanList::onPacket);
    connect(&engine.connections(), &ConnectionManager::serverConnectionChanged, this, &BanList::onConnectionChanged);
    // A closed tab's state goes with it (a new tab may later sit at the same address).
    connect(&engine.servers(), &ServerTable::serverRemoved, this, [this] {
        // Tabs are keyed by the server object's address. A tab whose server no longer appears in
        // the table loses its line-watch connection and its state.
        for (auto it = m_tabs.begin(); it != m_tabs.end();) {
            bool present = false;
            for (int i = 0; i < m_engine.servers().count() && !present; ++i)
                present = &m_engine.servers().at(i) == it.key();
            if (present) {
                ++it;
            } else {
                QObject::disconnect(it->lineWatch);
                it = m_tabs.erase(it);
            }
        }
    });
    load();
}

BanList::~BanList() = default;

qint64 BanList::now() const
{
    return m_engine.clock().now().toSecsSinceEpoch();
}

void BanList::load()
{
    // Without a store that keeps entries, the lists start empty and count as loaded at once.
    if (!m_store || !m_store->keeps()) {
        m_loaded = true;
        return;
    }
    // Three requests go out. Only the last answer to arrive, in whatever order, sets m_loaded and
    // calls listChanged().
    auto pending = std::make_shared<int>(3);
    const auto arrived = [this, pending] {
        if (--*pending > 0)
            return;
        m_loaded = true;
        listChanged();
    };
    // Entries made before the store answered stay; the store's join them by id.
    const auto merge = [this](QList<ModEntry>& into, const QList<ModEntry>& loaded) {
        // Lifted entries and ids already present are skipped. The list is then re-sorted by start,
        // which applyStored() relies on for its sorted insert.
        for (const ModEntry& e : loaded)
            if (e.lifted == 0 && indexOf(into, e.id) < 0)
                into.append(e);
        std::sort(into.begin(), into.end(), [](const ModEntry& a, const ModEntry& b) { return a.start < b.start; });
    };
    m_store->entries(ModKind::Ban, false, this, [this, merge, arrived](const QList<ModEntry>& loaded) {
        merge(m_bans, loaded);
        // m_same is rebuilt from the merged list so that bans made before the store answered are
        // keyed too.
        m_same.clear();
        for (const ModEntry& e : std::as_const(m_bans))
            m_same.insert(sameKey(e), e.id);
        arrived();
    });
    m_store->entries(ModKind::Exempt, false, this, [this, merge, arrived](const QList<ModEntry>& loaded) {
        merge(m_exempts, loaded);
        arrived();
    });
    m_store->entries(ModKind::Ban, true, this, [this, arrived](const QList<ModEntry>& all) {
        // Every placement of a lifted ban is remembered in m_liftedPlacements.
        for (const ModEntry& e : all)
            if (e.lifted != 0)
                for (const QString& p : e.placed)
                    m_liftedPlacements.insert(p);
        arrived();
    });
}

int BanList::indexOf(const QList<ModEntry>& list, const QString& idOrPrefix) const
{
    // A full id match returns at once. Otherwise the start must match exactly one entry, case
    // ignored: with ids "abcd1…" and "abcd2…", "abcd" gives -1 but "abcd1" finds the first.
    if (idOrPrefix.size() < MinIdPrefix)
        return -1;
    int found = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].id.compare(idOrPrefix, Qt::CaseInsensitive) == 0)
            return i;
        if (list[i].id.startsWith(idOrPrefix, Qt::CaseInsensitive)) {
            if (found >= 0)
                return -1; // not unique
            found = i;
        }
    }
    return found;
}

ModEntry* BanList::findBan(const QString& idOrTarget, const Actor& actor, QString& refusal)
{
    // The text is tried as an id first and only then parsed as a target.
    const int byId = indexOf(m_bans, idOrTarget.trimmed());
    if (byId >= 0)
        return &m_bans[byId];
    const auto parsed = parseModTarget(idOrTarget, false);
    if (const QString* why = std::get_if<QString>(&parsed)) {
        refusal = QStringLiteral("No ban in force with the id '%1', and not a target: %2").arg(idOrTarget, *why);
        return nullptr;
    }
    const QString key = writtenForm(std::get<ModTarget>(parsed)).toLower();
    QList<int> found;
    for (int i = 0; i < m_bans.size(); ++i)
        if (targetKey(m_bans[i].target) == key)
            found.append(i);
    // Several bans of one target (in different groups): the ones this actor may touch decide.
    if (found.size() > 1) {
        QList<int> mine;
        for (int i : found)
            if (actor.coversScope(m_bans[i].groups))
                mine.append(i);
        // When the actor may touch exactly one of them, that one is taken. Otherwise the refusal
        // lists each ban's short id and scope.
        if (mine.size() == 1)
            return &m_bans[mine.front()];
        QStringList ids;
        for (int i : found)
            ids.append(m_bans[i].id.left(ShortId) + QLatin1Char(' ') + scopeText(m_bans[i].groups));
        refusal = QStringLiteral("%1 has %2 bans in force: name one by its id (%3)")
                      .arg(writtenForm(std::get<ModTarget>(parsed)))
                      .arg(found.size())
                      .arg(ids.join(QLatin1String(", ")));
        return nullptr;
    }
    if (found.isEmpty()) {
        refusal = QStringLiteral("No ban in force for %1").arg(writtenForm(std::get<ModTarget>(parsed)));
        return nullptr;
    }
    return &m_bans[found.front()];
}

std::optional<QString> BanList::refuseChange(const Actor& actor, const ModEntry& entry) const
{
    // Checks run in order: a viewer is refused first, then an entry made by a higher rank, then
    // groups beyond the actor's scope.
    if (actor.rank <= Actor::Viewer)
        return QStringLiteral("A viewer changes nothing");
    if (entry.rank > actor.rank)
        return QStringLiteral("%1 was made by a higher role (%2): you cannot lift, shorten or edit it")
            .arg(entry.target, entry.admin);
    if (!actor.coversScope(entry.groups))
        return QStringLiteral("%1 holds %2, beyond the groups you may act on")
            .arg(entry.target, scopeText(entry.groups));
    return std::nullopt;
}

void BanList::record(const ModEntry& after, const ModEntry* before, const QString& action, const QString& admin,
                     const QString& origin, const QString& why)
{
    ModChange c;
    c.entryId = after.id;
    c.time = now();
    c.action = action;
    c.admin = admin;
    c.origin = origin;
    c.why = why;
    c.before = before ? entryJsonText(*before) : QString();
    c.after = entryJsonText(after);
    // With a keeping store, the new state and the change are saved as one batch. Otherwise history
    // lives only in memory: m_changes by id, and m_ended with the newest ended entry first.
    if (m_store && m_store->keeps()) {
        ModerationBatch batch;
        batch.entries.append(after);
        batch.changes.append(c);
        m_store->save(batch);
    } else {
        m_changes[after.id].append(c);
        if (after.lifted != 0)
            m_ended.prepend(after);
    }
    // The signal is sent in both cases.
    Q_EMIT entryChanged(after, action, admin, why);
}

QString BanList::sameKey(const ModEntry& e)
{
    // The key is the normalized target, a newline, then the groups in their stored order joined by
    // commas. Two bans on one target in the same groups collide.
    return targetKey(e.target) + QLatin1Char('\n') + e.groups.join(QLatin1Char(','));
}

void BanList::listChanged(bool recount)
{
    // The index is rebuilt lazily by index(). Each tab's clean set is emptied and the generation
    // bumped, so every tab must check again.
    m_indexDirty = true;
    ++m_generation;
    for (TabState& t : m_tabs)
        t.clean.clear();
    if (recount) {
        rescheduleExpiry();
    } else if (!m_bans.isEmpty() && m_bans.last().end > 0 && (m_nextEnd == 0 || m_bans.last().end < m_nextEnd)) {
        // A ban added: only its end can come sooner.
        m_nextEnd = m_bans.last().end;
        m_expiry->setEnabled(true);
    }
    Q_EMIT changed();
}

const BanIndex& BanList::index()
{
    if (m_indexDirty) {
        m_index.rebuild(m_bans, m_exempts);
        m_indexDirty = false;
    }
    return m_index;
}

void BanList::applyStored(const ModEntry& entry)
{
    if (entry.kind != ModKind::Ban && entry.kind != ModKind::Exempt)
        return;
    QList<ModEntry>& list = entry.kind == ModKind::Ban ? m_bans : m_exempts;
    // An entry from the store replaces the local one with the same id, but keeps every placement
    // the local copy knew.
    ModEntry stored = entry;
    qsizetype at = -1;
    for (qsizetype i = 0; i < list.size() && at < 0; ++i)
        if (list[i].id == entry.id)
            at = i;
    if (at >= 0) {
        // The server-side bans this service placed stay known, whatever the other one wrote last.
        for (const QString& p : std::as_const(list[at].placed))
            if (!stored.placed.contains(p))
                stored.placed.append(p);
        if (entry.kind == ModKind::Ban)
            m_same.remove(sameKey(list[at]));
        list.removeAt(at);
    }
    // An entry still in force is inserted after all entries with the same or an earlier start, so
    // the list stays sorted. An entry that ended while held here has its placements lifted. An
    // ended ban never seen here only has its placements remembered as lifted.
    if (stored.inForce(now())) {
        const auto later = std::upper_bound(list.begin(), list.end(), stored,
                                            [](const ModEntry& a, const ModEntry& b) { return a.start < b.start; });
        list.insert(later, stored);
        if (entry.kind == ModKind::Ban)
            m_same.insert(sameKey(stored), stored.id);
    } else if (at >= 0 && entry.kind == ModKind::Ban) {
        liftPlaced(stored);
    } else if (at < 0 && entry.kind == ModKind::Ban) {
        for (const QString& p : std::as_const(stored.placed))
            m_liftedPlacements.insert(p);
    }
    listChanged();
}

void BanList::rescheduleExpiry()
{
    // The whole list is scanned for the earliest end. If that end has already passed, expire()
    // runs at once.
    m_nextEnd = 0;
    for (const ModEntry& e : m_bans)
        if (e.end > 0 && (m_nextEnd == 0 || e.end < m_nextEnd))
            m_nextEnd = e.end;
    m_expiry->setEnabled(m_nextEnd > 0);
    if (m_nextEnd > 0 && now() >= m_nextEnd)
        expire();
}

void BanList::expire()
{
    const qint64 t = now();
    bool any = false;
    for (int i = 0; i < m_bans.size();) {
        ModEntry& e = m_bans[i];
        // i only advances past bans that stay, because removing a ban shifts the next one into
        // slot i.
        if (e.end == 0 || e.end > t) {
            ++i;
            continue;
        }
        const ModEntry before = e;
        // The lifted time is the ban's end, not the moment the timer noticed.
        e.lifted = e.end;
        liftPlaced(e);
        record(e, &before, QStringLiteral("expired"), QStringLiteral("morva"), QStringLiteral("expiry"),
               QStringLiteral("its time ran out"));
        m_same.remove(sameKey(e));
        m_bans.removeAt(i);
        any = true;
    }
    if (any)
        listChanged();
}

QString BanList::scopeText(const QStringList& groups) const
{
    // Groups ["a", "b"] read "@a,@b".
    return groups.isEmpty() ? QStringLiteral("everywhere") : QLatin1Char('@') + groups.join(QLatin1String(",@"));
}

QString BanList::describe(const ModEntry& e) const
{
    QString text = QStringLiteral("[%1] %2 %3").arg(e.id.left(ShortId), e.target, scopeText(e.groups));
    if (e.end > 0)
        text += QStringLiteral(" until %1 (%2 left)")
                    .arg(QDateTime::fromSecsSinceEpoch(e.end).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                         formatDuration(e.end - now()));
    else
        text += QStringLiteral(" until lifted");
    text += QStringLiteral(", by %1 (%2)").arg(e.admin, e.origin);
    if (!e.reason.isEmpty())
        text += QStringLiteral(": ") + e.reason;
    return text;
}

ModOutcome BanList::ban(const QString& targetText, qint64 seconds, const QString& reason, const QStringList& scopeIn)
{
    const Actor actor = ActingAdmin::current();
    if (actor.rank <= Actor::Viewer)
        return refused(QStringLiteral("A viewer changes nothing"));
    const auto parsed = parseModTarget(targetText, false);
    if (const QString* why = std::get_if<QString>(&parsed))
        return refused(*why);
    const ModTarget target = std::get<ModTarget>(parsed);
    if (const auto why = refuseReason(reason))
        return refused(*why);
    // Zero seconds means until lifted.
    if (seconds < 0 || seconds > MaxDurationSeconds)
        return refused(QStringLiteral("A ban lasts at most 10 years (or until lifted)"));
    const QStringList scope = lowered(scopeIn);
    if (!actor.coversScope(scope))
        return refused(actor.groups.isEmpty() ? QStringLiteral("You may not act on %1").arg(scopeText(scope))
                                              : QStringLiteral("You may act on @%1 only, not %2")
                                                    .arg(actor.groups.join(QLatin1String(",@")), scopeText(scope)));
    // An actor with a ban limit may neither ban until lifted nor beyond that limit.
    if (actor.maxBanSeconds > 0 && (seconds == 0 || seconds > actor.maxBanSeconds))
        return refused(QStringLiteral("Your bans last at most %1").arg(formatDuration(actor.maxBanSeconds)));
    const QString written = writtenForm(target);
    ModEntry e;
    e.target = written;
    e.groups = scope;
    // A ban on the same target in the same groups is refused while the id stored in m_same still
    // finds a ban in force.
    if (const QString same = m_same.value(sameKey(e)); !same.isEmpty()) {
        const int i = indexOf(m_bans, same);
        if (i >= 0)
            return refused(QStringLiteral("%1 is banned already: %2").arg(written, describe(m_bans[i])));
    }
    if (m_bans.size() >= MaxInForce)
        return refused(QStringLiteral("The ban list is full (10,000 bans in force): lift some first"));

    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.kind = ModKind::Ban;
    e.reason = reason;
    e.admin = actor.name;
    e.origin = currentOrigin();
    e.rank = actor.rank;
    e.start = now();
    // A start of 1000 with 3600 seconds ends at 4600; zero seconds leaves end at 0.
    e.end = seconds > 0 ? e.start + seconds : 0;
    m_bans.append(e);
    m_same.insert(sameKey(e), e.id);
    // listChanged(false) only examines m_bans.last(), which is the ban just appended.
    listChanged(false);
    enforceEverywhere(e.id);
    record(m_bans.last(), nullptr, QStringLiteral("made"), e.admin, e.origin, reason);
    return ModOutcome{true, QStringLiteral("Banned: ") + describe(m_bans.last()), m_bans.last()};
}

ModOutcome BanList::lift(const QString& idOrTarget, const QString& reason)
{
    const Actor actor = ActingAdmin::current();
    if (actor.rank <= Actor::Viewer)
        return refused(QStringLiteral("A viewer changes nothing"));
    if (const auto why = refuseReason(reason))
        return refused(*why);
    QString refusal;
    ModEntry* found = findBan(idOrTarget, actor, refusal);
    if (!found)
        return refused(refusal);
    if (const auto why = refuseChange(actor, *found))
        return refused(*why);
    const ModEntry before = *found;
    ModEntry e = *found;
    e.lifted = now();
    m_same.remove(sameKey(e));
    // The pointer's distance from the list's data gives the index of the found ban.
    m_bans.removeAt(int(found - m_bans.data()));
    liftPlaced(e);
    record(e, &before, QStringLiteral("lifted"), actor.name, currentOrigin(), reason);
    listChanged();
    return ModOutcome{true, QStringLiteral("Lifted: [%1] %2 %3").arg(e.id.left(ShortId), e.target, scopeText(e.groups)),
                      e};
}

ModOutcome BanList::edit(const QString& id, std::optional<qint64> end, std::optional<QString> reason,
                         std::optional<QStringList> scope, const QString& why)
{
    const Actor actor = ActingAdmin::current();
    const int i = indexOf(m_bans, id.trimmed());
    if (i < 0)
        return refused(QStringLiteral("No ban in force with the id '%1'").arg(id));
    if (const auto refusal = refuseChange(actor, m_bans[i]))
        return refused(*refusal);
    if (const auto bad = refuseReason(why))
        return refused(*bad);
    ModEntry e = m_bans[i];
    const qint64 t = now();
    if (end) {
        // A new end of 0 means until lifted. Any other end must lie in the future and no more than
        // MaxDurationSeconds ahead.
        if (*end != 0 && *end <= t)
            return refused(QStringLiteral("The new end has passed already: lift the ban instead"));
        if (*end != 0 && *end - t > MaxDurationSeconds)
            return refused(QStringLiteral("A ban lasts at most 10 years (or until lifted)"));
        if (actor.maxBanSeconds > 0 && (*end == 0 || *end - t > actor.maxBanSeconds))
            return refused(QStringLiteral("Your bans last at most %1").arg(formatDuration(actor.maxBanSeconds)));
        e.end = *end;
    }
    if (reason) {
        if (const auto bad = refuseReason(*reason))
            return refused(*bad);
        e.reason = *reason;
    }
    if (scope) {
        const QStringList s = lowered(*scope);
        if (!actor.coversScope(s))
            return refused(QStringLiteral("You may not act on %1").arg(scopeText(s)));
        e.groups = s;
    }
    // An edit that changes nothing succeeds without recording anything.
    if (e == m_bans[i])
        return ModOutcome{true, QStringLiteral("Nothing changed: ") + describe(e), e};
    const ModEntry before = m_bans[i];
    // Only the groups can change the sameKey, so m_same is checked and updated only when they
    // change.
    if (e.groups != before.groups) {
        if (m_same.contains(sameKey(e)))
            return refused(QStringLiteral("%1 is banned there already").arg(e.target));
        m_same.remove(sameKey(before));
        m_same.insert(sameKey(e), e.id);
    }
    m_bans[i] = e;
    record(e, &before, QStringLiteral("edited"), actor.name, currentOrigin(), why);
    listChanged();
    // When enforceEverywhere() returns true, the edited entry is saved again.
    if (enforceEverywhere(e.id))
        saveEntry(m_bans[i]);
    return ModOutcome{true, QStringLiteral("Edited: ") + describe(m_bans[i]), m_bans[i]};
}

ModOutcome BanList::exempt(const QString& playerIn, const QString& banId, const QString& reason)
{
    const Actor actor = ActingAdmin::current();
    if (actor.rank <= Actor::Viewer)
        return refused(QStringLiteral("A viewer changes nothing"));
    const QString player = playerIn.trimmed();
    // The player is checked by parsing as a name target, and wildcards are refused by the pattern
    // test.
    const auto parsed = parseModTarget(QStringLiteral("name:") + player, false);
    if (const QString* why = std::get_if<QString>(&parsed))
        return refused(*why);
    if (BanIndex::isPatternBan(std::get<ModTarget>(parsed)))
        return refused(QStringLiteral("An exemption names one player: '%1' holds wildcards").arg(player));
    if (reason.trimmed().isEmpty())
        return refused(QStringLiteral("Say why the player is exempt"));
    if (const auto why = refuseReason(reason))
        return refused(*why);
    QStringList scope;
    QString from;
    // With no ban id the exemption covers every pattern ban and has no groups, so it holds
    // everywhere. With a ban id it takes that ban's groups.
    if (!banId.isEmpty()) {
        const int b = indexOf(m_bans, banId.trimmed());
        if (b < 0)
            return refused(QStringLiteral("No ban in force with the id '%1'").arg(banId));
        from = m_bans[b].id;
        scope = m_bans[b].groups;
    }
    if (!actor.coversScope(scope))
        return refused(QStringLiteral("You may not act on %1").arg(scopeText(scope)));
    const QString target = writtenForm(std::get<ModTarget>(parsed));
    // One player cannot be exempt twice from the same ban, or twice from every pattern ban.
    for (const ModEntry& x : m_exempts)
        if (x.target.compare(target, Qt::CaseInsensitive) == 0 && x.exemptFrom == from)
            return refused(QStringLiteral("%1 is exempt already [%2]").arg(player, x.id.left(ShortId)));
    if (m_exempts.size() >= MaxInForce)
        return refused(QStringLiteral("The exemption list is full (10,000 in force): lift some first"));
    ModEntry e;
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.kind = ModKind::Exempt;
    e.target = target;
    e.exemptFrom = from;
    e.groups = scope;
    e.reason = reason;
    e.admin = actor.name;
    e.origin = currentOrigin();
    e.rank = actor.rank;
    e.start = now();
    m_exempts.append(e);
    record(e, nullptr, QStringLiteral("made"), e.admin, e.origin, reason);
    if (!from.isEmpty()) {
        // The ban's server-side bans would still turn the exempt player away: MORVA kicks the others.
        const int b = indexOf(m_bans, from);
        // The placements are cleared and saved so that the lift is not done again.
        if (b >= 0 && !m_bans[b].placed.isEmpty()) {
            liftPlaced(m_bans[b]);
            m_bans[b].placed.clear();
            saveEntry(m_bans[b]);
        }
    }
    listChanged();
    return ModOutcome{
        true,
        QStringLiteral("Exempt: [%1] %2 from %3: %4")
            .arg(e.id.left(ShortId), player,
                 from.isEmpty() ? QStringLiteral("every pattern ban") : QStringLiteral("ban ") + from.left(ShortId),
                 reason),
        e};
}

ModOutcome BanList::liftExemption(const QString& idOrName, const QString& reason)
{
    const Actor actor = ActingAdmin::current();
    if (const auto why = refuseReason(reason))
        return refused(*why);
    // The text is tried as an exemption id first, then as an exact player name.
    int i = indexOf(m_exempts, idOrName.trimmed());
    if (i < 0) {
        const QString target = QStringLiteral("name:") + idOrName.trimmed();
        QList<int> found;
        for (int k = 0; k < m_exempts.size(); ++k)
            if (m_exempts[k].target.compare(target, Qt::CaseInsensitive) == 0)
                found.append(k);
        if (found.isEmpty())
            return refused(QStringLiteral("No exemption in force for '%1'").arg(idOrName));
        if (found.size() > 1)
            return refused(
                QStringLiteral("'%1' has %2 exemptions: name one by its id").arg(idOrName).arg(found.size()));
        i = found.front();
    }
    // No separate viewer check is made here; refuseChange() refuses viewers.
    if (const auto why = refuseChange(actor, m_exempts[i]))
        return refused(*why);
    const ModEntry before = m_exempts[i];
    ModEntry e = before;
    e.lifted = now();
    m_exempts.removeAt(i);
    record(e, &before, QStringLiteral("lifted"), actor.name, currentOrigin(), reason);
    listChanged();
    return ModOutcome{true, QStringLiteral("Exemption lifted: [%1] %2").arg(e.id.left(ShortId), e.target), e};
}

QList<ModEntry> BanList::entries(ModKind kind, const QString& text) const
{
    const QList<ModEntry>& list = kind == ModKind::Exempt ? m_exempts : m_bans;
    QList<ModEntry> out;
    // Results come newest first. A text matches inside the target, reason or admin, or at the
    // start of the id, case ignored.
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if (text.isEmpty() || it->target.contains(text, Qt::CaseInsensitive) ||
            it->reason.contains(text, Qt::CaseInsensitive) || it->admin.contains(text, Qt::CaseInsensitive) ||
            it->id.startsWith(text, Qt::CaseInsensitive))
            out.append(*it);
    return out;
}

void BanList::ended(ModKind kind, QObject* receiver, std::function<void(const QList<ModEntry>&)> done)
{
    // From a store, every entry of the kind is fetched and only lifted ones are passed on. Without
    // one, the in-memory ended list is used.
    if (m_store && m_store->keeps()) {
        m_store->entries(kind, true, receiver, [done](const QList<ModEntry>& all) {
            QList<ModEntry> out;
            for (const ModEntry& e : all)
                if (e.lifted != 0)
                    out.append(e);
            done(out);
        });
        return;
    }
    QList<ModEntry> out;
    for (const ModEntry& e : m_ended)
        if (e.kind == kind)
            out.append(e);
    done(out);
}

void BanList::changes(const QString& id, QObject* receiver, std::function<void(const QList<ModChange>&)> done)
{
    if (m_store && m_store->keeps()) {
        m_store->changes(id, receiver, std::move(done));
        return;
    }
    // An unknown id gives an empty list.
    done(m_changes.value(id));
}

} // namespace morva
