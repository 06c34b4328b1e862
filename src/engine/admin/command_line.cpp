/*
 * Routes each typed administrator command. submitTo checks the tab and the acting admin's groups,
 * passes "@group" texts to submitToGroup, and offers the text to the installed local commands in
 * order. Otherwise it sends the text to a connected server, or echoes it in a disconnected one's
 * console. Both paths end in remember, which keeps the newest-first history and emits the signals;
 * sent texts also get a refresh request. The same history serves the "//" recall, and complete
 * keeps its prefix in m_prefix between Tab presses until resetCompletion.
 */
#include "admin/command_line.h"

#include "admin/local_command.h"
#include "core/acting_admin.h"
#include "core/engine_core.h"
#include "core/send_origin.h"
#include "core/server_groups.h"
#include "core/wildcard.h"

namespace morva {

namespace {

// Group names in refusals and errors are shown between single quotes, as 'eu'.
QByteArray quoted(const QString& group)
{
    return "'" + group.toUtf8() + "'";
}

} // namespace

CommandLine::CommandLine(EngineCore& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
}

bool CommandLine::submit(const QByteArray& text)
{
    return submitTo(m_engine.servers().current(), text);
}

bool CommandLine::submitTo(int tab, const QByteArray& text)
{
    // Held for the whole call, so every send made below, a local command's included, happens while
    // this origin exists.
    const SendOrigin origin("command line");
    ServerTable& servers = m_engine.servers();
    if (!servers.valid(tab))
        return false;
    // An actor limited to groups (a web moderator of the EU servers) reaches nothing else, whichever
    // front end it came through.
    if (!ActingAdmin::current().mayActOn(servers.at(tab).groups()))
        return false;
    // A group text is handled wholly by submitToGroup; the history keeps the full text, with its
    // "@group".
    if (const auto group = server_groups::groupText(text))
        return submitToGroup(tab, group->first, group->second, text);
    // An empty scope, because the text named no group.
    if (runLocal(tab, text, {}, text))
        return true;
    Server& s = servers.at(tab);
    // When disconnected, the text is only echoed, yet it is still remembered and refreshed, and
    // the call returns true.
    if (s.connected()) {
        // A failed send returns before remember, so the history never gains a text that did not
        // leave.
        if (!m_engine.sendToServer(tab, text))
            return false;
    } else {
        s.console().append(m_engine.timePrefix() + text);
    }
    remember(tab, text);
    m_engine.requestRefresh(tab);
    return true;
}

bool CommandLine::runLocal(int tab, const QByteArray& command, const QStringList& scope, const QByteArray& text)
{
    for (LocalCommand* local : m_local) {
        if (local->handles(tab, command)) {
            local->run(tab, command, scope);
            remember(tab, text);
            return true;
        }
    }
    return false;
}

bool CommandLine::submitToGroup(int tab, const QString& group, const QByteArray& command, const QByteArray& text)
{
    // A limited actor is refused @all outright, even when every server lies within its groups.
    const bool all = group == server_groups::All;
    const Actor actor = ActingAdmin::current();
    if (!actor.groups.isEmpty() && (all || !actor.coversScope({group}))) {
        m_engine.consoleLine(tab, "Refused: " + actor.name.toUtf8() + " may act only on the group(s) " +
                                      server_groups::text(actor.groups).toUtf8() + ", not " +
                                      (all ? QByteArray("on every server (@all)") : "on " + quoted(group)) + ".");
        return false;
    }
    if (command.trimmed().isEmpty()) {
        m_engine.consoleLine(tab, "Nothing to send: type a command after @" + group.toUtf8() + ".");
        return false;
    }
    ServerTable& servers = m_engine.servers();
    const std::vector<int> members = servers.groupMembers(group);
    if (members.empty()) {
        m_engine.consoleLine(tab, "No group " + quoted(group) + ".");
        return false;
    }
    // The audit tells who sent it and to which group; a ban made here holds on that group.
    const SendOrigin origin("command line", " @" + group.toUtf8());
    // The local command runs once for the whole group, scoped to it (no scope for @all), before
    // any server is looked at.
    if (runLocal(tab, command, all ? QStringList() : QStringList{group}, text))
        return true;
    std::vector<int> targets;
    // Members that are disconnected or outside the actor's groups are skipped without a message.
    for (int m : members)
        if (servers.at(m).connected() && actor.mayActOn(servers.at(m).groups()))
            targets.push_back(m);
    if (targets.empty()) {
        m_engine.consoleLine(tab, "No connected server in group " + quoted(group) + ".");
        return false;
    }
    // Each as if typed on its tab: in its server's words, then a refresh. One that cannot take it says
    // so in its own console and does not stop the others.
    size_t sent = 0;
    for (int m : targets) {
        if (!m_engine.sendToServer(m, command))
            continue;
        ++sent;
        m_engine.requestRefresh(m);
    }
    // Example: three targets, one failing: the text is remembered because two took it, yet the
    // call returns false.
    if (sent > 0)
        remember(tab, text);
    return sent == targets.size();
}

void CommandLine::remember(int tab, const QByteArray& text)
{
    // Empty texts and a repeat of the newest entry are not stored, and then no signal is emitted:
    // typing "/say hi" twice leaves one entry.
    if (!text.isEmpty() && (m_history.isEmpty() || m_history.first() != text)) {
        m_history.prepend(text);
        Q_EMIT submitted(tab, text);
        Q_EMIT historyChanged();
    }
}

void CommandLine::restoreHistory(const QList<QByteArray>& older)
{
    if (older.isEmpty())
        return;
    m_history.append(older);
    Q_EMIT historyChanged();
}

std::optional<QByteArray> CommandLine::recall(const QByteArray& text) const
{
    // nullopt means no recall at all; an empty array means the text is replaced by nothing, for
    // lack of history.
    if (text != "//")
        return std::nullopt;
    return m_history.isEmpty() ? QByteArray() : m_history.first();
}

QByteArray CommandLine::complete(const QByteArray& text, const QList<QByteArray>& names)
{
    if (text.isEmpty())
        return text;
    // With no space lastIndexOf gives -1, so the head is empty and the whole text is the word.
    const qsizetype space = text.lastIndexOf(' ');
    const QByteArray head = text.left(space + 1);
    // Kept across repeated Tab presses: after "/kick jo" became "/kick John", the next Tab still
    // searches with "jo", not "John".
    if (m_prefix.isEmpty())
        m_prefix = text.mid(space + 1);
    const QByteArray pattern = m_prefix.toLower() + '*';
    // Names are tried in the order given, and the first that BenneVan accepts against the pattern
    // replaces the last word after the head; with none, the text comes back unchanged.
    for (const QByteArray& name : names)
        if (BenneVan(pattern, name.toLower()))
            return head + name;
    return text;
}

} // namespace morva
