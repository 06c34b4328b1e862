/*
 * Holds the fixed hot key table and looks keys up in it: typed characters through typedHotKey,
 * Ctrl combinations through ctrlHotKey, each returning the first matching row or null. hotKeyText
 * fills a row's command or prompt with the selected player. sendHotKeyCommand hands a finished
 * command to the command line under the hot key's send origin.
 */
#include "admin/hot_key_table.h"

#include "admin/command_line.h"
#include "core/send_origin.h"

#include <Qt>

namespace morva {

namespace {

using A = HotKeyAction;

// Fields in order are key, ctrl, anyCase, needsConnection, action, then the optional command and
// prompt; rows without the last two keep the empty defaults.
const HotKey Keys[] = {
    {'/', false, false, true, A::FocusCommandLine},
    {'i', false, false, false, A::ToggleInfoBox},
    {'z', false, false, false, A::AskForPlayer, "/pm $PLAYER_NUM ", "Private Message to $PLAYER_NAME:"},
    {'c', false, true, false, A::Connect},
    {'d', false, true, true, A::Disconnect},
    {'b', false, true, true, A::Ask, "/ban ", "Enter player number or name to ban:"},
    {'k', false, true, true, A::Ask, "/kick ", "Enter player number or name to kick:"},
    {'p', false, true, true, A::Ask, "/password ", "Enter new server password:"},
    {'t', false, true, true, A::Ask, "/say ", "Enter message:"},
    {Qt::Key_F, true, false, false, A::Search},
    {Qt::Key_PageUp, true, false, false, A::ScrollPageUp},
    {Qt::Key_PageDown, true, false, false, A::ScrollPageDown},
    {Qt::Key_Home, true, false, false, A::ScrollToTop},
    {Qt::Key_End, true, false, false, A::ScrollToBottom},
    {Qt::Key_Insert, true, false, false, A::CopyText},
    {Qt::Key_R, true, false, true, A::Send, "/recompile"},
};

} // namespace

std::span<const HotKey> hotKeys()
{
    return Keys;
}

const HotKey* typedHotKey(QChar typed)
{
    for (const HotKey& k : Keys)
        if (!k.ctrl && (typed.unicode() == k.key || (k.anyCase && typed.toLower().unicode() == k.key)))
            return &k;
    return nullptr;
}

const HotKey* ctrlHotKey(int qtKey)
{
    for (const HotKey& k : Keys)
        if (k.ctrl && k.key == qtKey)
            return &k;
    return nullptr;
}

QByteArray hotKeyText(const char* text, const QByteArray& playerNumber, const QByteArray& playerName)
{
    QByteArray out(text);
    // The number first: a name may contain "$PLAYER_NUM" itself, and is put in last.
    out.replace("$PLAYER_NUM", playerNumber);
    // Every occurrence is replaced, and with the default empty arguments the placeholders vanish;
    // "/pm $PLAYER_NUM " with "3" becomes "/pm 3 ".
    return out.replace("$PLAYER_NAME", playerName);
}

bool sendHotKeyCommand(CommandLine& line, const QByteArray& command)
{
    const SendOrigin origin("hot key");
    return line.submit(command);
}

} // namespace morva
