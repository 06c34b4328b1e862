#include "web/role_policy.h"

#include "core/server_groups.h"

namespace morva {

namespace {

// The longest temporary ban a moderator may give: a week. Beyond that a ban is permanent in
// effect, and permanent bans are an admin's.
constexpr qint64 MaxModeratorBanMinutes = 7 * 24 * 60;

bool hasControlByte(const QByteArray& text)
{
    for (const char c : text)
        if (quint8(c) < 0x20 || quint8(c) == 0x7f)
            return true;
    return false;
}

// The words of a command, split at runs of spaces (a control byte never gets this far).
QList<QByteArray> wordsOf(const QByteArray& text)
{
    QList<QByteArray> words = text.split(' ');
    words.removeAll(QByteArray());
    return words;
}

bool isPositiveWhole(const QByteArray& v, qint64 max)
{
    if (v.isEmpty() || v.size() > 9)
        return false;
    for (const char c : v)
        if (c < '0' || c > '9')
            return false;
    const qint64 n = v.toLongLong();
    return n >= 1 && n <= max;
}

bool moderatorCommand(const QList<QByteArray>& words, const QList<QByteArray>& moderatorCommands)
{
    const QByteArray command = words.first().toLower();
    if (command == "/say" || command == "/kick" || command == "/kicklast")
        return true;
    if (command == "/tempban")
        return words.size() >= 3 && isPositiveWhole(words[1], MaxModeratorBanMinutes);
    if (command == "/setteam")
        return true;
    // MORVA's own: they run for the acting account, whose limits the engine applies.
    for (const char* own : {"/mban", "/munban", "/mbans", "/mwatch", "/munwatch", "/mwatches", "/mnote", "/mnotes"})
        if (command == own)
            return true;
    if (command.size() == 9 && command.startsWith("/setteam") && command[8] >= '0' && command[8] <= '5')
        return true;
    for (const QByteArray& entry : moderatorCommands) {
        QByteArray first = wordsOf(entry.trimmed()).value(0).toLower();
        if (!first.isEmpty() && !first.startsWith('/'))
            first.prepend('/');
        if (first.size() > 1 && first == command)
            return true;
    }
    return false;
}

} // namespace

QByteArray actionName(WebAction action)
{
    switch (action) {
    case WebAction::ReadServers:
        return "read-servers";
    case WebAction::ReadConsole:
        return "read-console";
    case WebAction::ReadIrc:
        return "read-irc";
    case WebAction::ReadHistory:
        return "read-history";
    case WebAction::ReadAudit:
        return "read-audit";
    case WebAction::ReadSettings:
        return "read-settings";
    case WebAction::SendCommand:
        return "send-command";
    case WebAction::EditSettings:
        return "edit-settings";
    case WebAction::EditScripts:
        return "edit-scripts";
    case WebAction::ManageAccounts:
        return "manage-accounts";
    case WebAction::ManageTokens:
        return "manage-tokens";
    case WebAction::ReadModeration:
        return "read-moderation";
    case WebAction::Moderate:
        return "moderate";
    case WebAction::AddNote:
        return "add-note";
    case WebAction::ManageNotes:
        return "manage-notes";
    case WebAction::ManageExempt:
        return "manage-exemptions";
    }
    return {};
}

bool allows(WebRole role, WebAction action)
{
    switch (action) {
    case WebAction::ReadServers:
    case WebAction::ReadConsole:
    case WebAction::ReadIrc:
    case WebAction::ReadHistory:
    case WebAction::ReadAudit:
    case WebAction::ReadModeration:
        return true;
    case WebAction::ReadSettings:
        return atLeast(role, WebRole::Admin);
    case WebAction::SendCommand:
    case WebAction::Moderate:
    case WebAction::AddNote:
        return atLeast(role, WebRole::Moderator);
    case WebAction::ManageNotes:
    case WebAction::ManageExempt:
        return atLeast(role, WebRole::Admin);
    case WebAction::EditSettings:
    case WebAction::EditScripts:
    case WebAction::ManageAccounts:
    case WebAction::ManageTokens:
        return role == WebRole::Owner;
    }
    return false;
}

bool commandAllowed(WebRole role, const QByteArray& text, const QList<QByteArray>& moderatorCommands)
{
    if (hasControlByte(text) || !allows(role, WebAction::SendCommand))
        return false;
    if (atLeast(role, WebRole::Admin))
        return true;
    // A leading space does not hide a command from the server, so it does not hide it here; nor does
    // a group ("@eu /kick 3" sends "/kick 3" to every server of eu).
    const auto group = server_groups::groupText(text);
    const QList<QByteArray> words = wordsOf(group ? group->second : text);
    if (words.isEmpty() || !words.first().startsWith('/'))
        return true; // chat
    return moderatorCommand(words, moderatorCommands);
}

} // namespace morva
