/*
 * Keeps admins' notes about players in memory, keyed by the lower-cased "name:" target, and
 * records each add or removal in the moderation store when it keeps anything, otherwise in an
 * in-memory change log. add() and remove() check the acting admin and the text, then go through
 * commit(), which builds a ModChange and updates the map through put(). put() also keeps m_count,
 * the number of notes in force, which caps add(). setStore() starts an asynchronous read whose
 * answer loaded() merges with notes made while waiting; the /mnote, /mnotes and /munnote commands
 * call the same methods and answer on the tab's console.
 */
#include "admin/player_notes.h"

#include "admin/mod_target.h"
#include "admin/moderation_store.h"
#include "admin/watchlist_rules.h"
#include "core/engine_core.h"
#include "core/moderation_json.h"
#include "core/text_codec.h"

#include <QDateTime>

namespace morva {

namespace {

using namespace watch_rules;

QString key(const QString& target)
{
    // Lower-casing makes "name:Major" and "name:MAJOR" share one list, so notesFor finds the notes
    // whatever case the name is typed in.
    return target.toLower();
}

} // namespace

PlayerNotes::PlayerNotes(EngineCore& core, QObject* parent)
    : QObject(parent)
    , m_core(core)
{
}

void PlayerNotes::setStore(ModerationStore* store)
{
    m_store = store;
    if (m_store && m_store->keeps())
        m_store->entries(ModKind::Note, false, this, [this](const QList<ModEntry>& e) { loaded(e); });
}

void PlayerNotes::applyStored(const ModEntry& note)
{
    if (note.kind != ModKind::Note)
        return;
    put(note);
    Q_EMIT changed();
}

void PlayerNotes::loaded(const QList<ModEntry>& notes)
{
    // Notes written while the store was answering stay (they are in its queue already).
    const QHash<QString, QList<ModEntry>> madeMeanwhile = std::exchange(m_notes, {});
    m_count = 0;
    // The store answers newest first; walking it backwards keeps each list oldest first. Lifted
    // notes are skipped, so only notes in force are counted.
    for (auto it = notes.crbegin(); it != notes.crend(); ++it)
        if (it->kind == ModKind::Note && it->lifted == 0)
            put(*it);
    // put() replaces by id, so a note both in the store's answer and made meanwhile is kept once.
    for (const QList<ModEntry>& list : madeMeanwhile)
        for (const ModEntry& n : list)
            put(n);
    Q_EMIT changed();
}

QString PlayerNotes::targetOf(const QString& player)
{
    // Example: "  Major " becomes "name:Major".
    return QStringLiteral("name:") + player.trimmed();
}

ModOutcome PlayerNotes::add(const QString& player, const QString& text)
{
    const Actor actor = ActingAdmin::current();
    if (actor.rank <= Actor::Viewer)
        return {false, QStringLiteral("A viewer changes nothing"), {}};
    const QString name = player.trimmed();
    if (name.isEmpty())
        return {false, QStringLiteral("Name the player the note is about"), {}};
    if (name.size() > MaxNameLength)
        return {false, QStringLiteral("A player's name is at most %1 characters").arg(MaxNameLength), {}};
    if (const QString no = textRefusal(name, QStringLiteral("A player's name"), true); !no.isEmpty())
        return {false, no, {}};
    if (const QString no = textRefusal(text, QStringLiteral("A note"), true); !no.isEmpty())
        return {false, no, {}};
    // m_count covers the notes in force of all players, so the cap is for the whole list, not per
    // player.
    if (m_count >= MaxNotes)
        return {false, QStringLiteral("The notes are full (%L1 notes in force): remove some first").arg(MaxNotes), {}};
    ModEntry e;
    e.id = newId();
    e.kind = ModKind::Note;
    e.target = targetOf(name);
    e.reason = text.trimmed();
    e.admin = actor.name;
    e.origin = originNow();
    e.rank = actor.rank;
    e.start = m_core.clock().now().toSecsSinceEpoch();
    // An empty `before` marks a newly made note; commit() then leaves the change's before text
    // empty.
    return commit({}, e, QStringLiteral("made"), {}, QStringLiteral("Note %1 on %2 kept").arg(e.id.left(8), name));
}

ModOutcome PlayerNotes::remove(const QString& id, const QString& why)
{
    QStringList ids;
    for (const QList<ModEntry>& list : std::as_const(m_notes))
        for (const ModEntry& n : list)
            ids.append(n.id);
    // Two passes: matchId picks one id among all notes in force, and the second pass finds the
    // entry with it; an empty result leaves `note` null.
    const QString found = matchId(id, ids);
    const ModEntry* note = nullptr;
    for (const QList<ModEntry>& list : std::as_const(m_notes))
        for (const ModEntry& n : list)
            if (!found.isEmpty() && n.id == found)
                note = &n;
    if (!note)
        return {false, QStringLiteral("No note in force has the id '%1'").arg(id.trimmed()), {}};
    if (const QString no = actorRefusal(ActingAdmin::current(), {}, note); !no.isEmpty())
        return {false, no, {}};
    if (const QString no = textRefusal(why, QStringLiteral("A reason"), false); !no.isEmpty())
        return {false, no, {}};
    const ModEntry before = *note;
    ModEntry after = before;
    after.lifted = m_core.clock().now().toSecsSinceEpoch();
    // mid(5) drops the "name:" prefix, so "name:Major" is reported as "Major".
    return commit(before, after, QStringLiteral("lifted"), why.trimmed(),
                  QStringLiteral("Note %1 on %2 removed").arg(before.id.left(8), before.target.mid(5)));
}

ModOutcome PlayerNotes::commit(const ModEntry& before, const ModEntry& after, const QString& action, const QString& why,
                               const QString& message)
{
    ModChange change;
    change.entryId = after.id;
    change.time = m_core.clock().now().toSecsSinceEpoch();
    change.action = action;
    change.admin = ActingAdmin::current().name;
    change.origin = originNow();
    change.why = why;
    change.before = before.id.isEmpty() ? QString() : entryJsonText(before);
    change.after = entryJsonText(after);
    // With a store that keeps, the entry and its change go out together in one batch; otherwise
    // the change is kept only in memory, where changes() answers from.
    if (m_store && m_store->keeps())
        m_store->save(ModerationBatch{{after}, {change}, {}});
    else
        m_memoryChanges[after.id].append(change);
    // put() runs after the save, so the map shows the note while the store's write may still be
    // queued.
    put(after);
    Q_EMIT changed();
    return {true, message, after};
}

void PlayerNotes::put(const ModEntry& note)
{
    // operator[] creates an empty list for an unknown target; the branches below remove it again
    // when nothing ends up in it, so the map holds no empty lists.
    QList<ModEntry>& list = m_notes[key(note.target)];
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id != note.id)
            continue;
        // A lifted note leaves the list and the count; its changes stay in the store or in memory.
        if (note.lifted != 0) {
            list.removeAt(i);
            --m_count;
            if (list.isEmpty())
                m_notes.remove(key(note.target));
        } else {
            list[i] = note;
        }
        return;
    }
    if (note.lifted == 0) {
        list.append(note);
        ++m_count;
    } else if (list.isEmpty()) {
        // A lifted note not in the list (for instance one removed by another service before it was
        // ever loaded here) adds nothing, and the empty list just created is dropped.
        m_notes.remove(key(note.target));
    }
}

QList<ModEntry> PlayerNotes::notesFor(const QString& player) const
{
    const QList<ModEntry> list = m_notes.value(key(targetOf(player)));
    // Lists are kept oldest first; the copy is reversed to give newest first.
    return QList<ModEntry>(list.crbegin(), list.crend());
}

void PlayerNotes::changes(const QString& id, QObject* receiver, std::function<void(const QList<ModChange>&)> done)
{
    // Without a store the answer comes at once, before changes() returns, and `receiver` plays no
    // part.
    if (m_store && m_store->keeps())
        m_store->changes(id, receiver, std::move(done));
    else
        done(m_memoryChanges.value(id));
}

// ---- commands ----------------------------------------------------------------------------------

bool PlayerNotes::handles(int, const QByteArray& text) const
{
    const QByteArray t = text.trimmed();
    const qsizetype space = t.indexOf(' ');
    // Only the first word counts, in any case, so "/MNOTE text" is taken as well.
    const QByteArray first = (space < 0 ? t : t.left(space)).toLower();
    return first == "/mnote" || first == "/mnotes" || first == "/munnote";
}

void PlayerNotes::answer(int tab, const QString& text)
{
    m_core.consoleLine(tab, toServer(text));
}

void PlayerNotes::run(int tab, const QByteArray& text, const QStringList&)
{
    QString rest = fromServer(text.trimmed());
    const QString command = takeWord(rest).toLower();
    if (command == QLatin1String("/mnote")) {
        const QString name = takeWord(rest);
        // takeWord takes the name first, so a note needs both a name and some text after it.
        if (name.isEmpty() || rest.trimmed().isEmpty()) {
            answer(tab, QStringLiteral("Usage: /mnote NAME TEXT... (a name with spaces in double quotes)"));
            return;
        }
        answer(tab, add(name, rest.trimmed()).message);
    } else if (command == QLatin1String("/mnotes")) {
        const QString name = takeWord(rest);
        if (name.isEmpty()) {
            answer(tab, QStringLiteral("Usage: /mnotes NAME"));
            return;
        }
        const QList<ModEntry> notes = notesFor(name);
        for (const ModEntry& n : notes)
            answer(tab, QStringLiteral("%1 %2 %3: %4")
                            .arg(n.id.left(8),
                                 QDateTime::fromSecsSinceEpoch(n.start).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                 n.admin, n.reason));
        // The count line follows the notes, also when there are none.
        answer(tab, QStringLiteral("%1 notes on %2").arg(notes.size()).arg(name));
    } else if (command == QLatin1String("/munnote")) {
        const QString id = takeWord(rest);
        if (id.isEmpty()) {
            answer(tab, QStringLiteral("Usage: /munnote ID [REASON...]"));
            return;
        }
        // The reason is optional on the command line; whatever is left, even empty, is passed on
        // and remove() decides.
        answer(tab, remove(id, rest.trimmed()).message);
    }
}

} // namespace morva
