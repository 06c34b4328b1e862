#pragma once

#include <QByteArray>
#include <QChar>

#include <span>

namespace morva {

class CommandLine;

// What a hot key does. The front end carries it out; every command it sends goes through the
// command line (sendHotKeyCommand), as a typed command does.
enum class HotKeyAction {
    FocusCommandLine, // the command line takes the focus, holding "/" when it was empty
    ToggleInfoBox,
    Connect, // only while neither connected nor connecting
    Disconnect,
    Ask,          // the parameter dialog asks `prompt`; `command` + the answer is sent
    AskForPlayer, // the same about the selected player ($PLAYER_NUM, $PLAYER_NAME in both texts)
    Send,         // `command` is sent as it is
    Search,       // the history's search
    ScrollPageUp, // the current tab's console
    ScrollPageDown,
    ScrollToTop,
    ScrollToBottom,
    CopyText, // the focused text box's whole text to the clipboard (never the password)
};

struct HotKey {
    // With ctrl: the key (a Qt::Key) pressed with Ctrl held. Without: the character typed.
    int key;
    bool ctrl;
    bool anyCase;         // a typed letter works as a capital too
    bool needsConnection; // the current tab must be connected
    HotKeyAction action;
    const char* command = "";
    const char* prompt = "";
};

// Every hot key, the single keys first.
std::span<const HotKey> hotKeys();
// The hot key of a character typed without Ctrl or Alt; null when none.
const HotKey* typedHotKey(QChar typed);
// The hot key of a key pressed with Ctrl held; null when none.
const HotKey* ctrlHotKey(int qtKey);

// A hot key's command or prompt about a player.
QByteArray hotKeyText(const char* text, const QByteArray& playerNumber = {}, const QByteArray& playerName = {});

// Submits the command on the command line's path (the current server, its dialect, the history,
// the refresh after), counted as the hot key's. False when the command line refused it.
bool sendHotKeyCommand(CommandLine& line, const QByteArray& command);

} // namespace morva
