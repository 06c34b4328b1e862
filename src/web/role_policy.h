#pragma once

#include "config/web_role.h"

#include <QByteArray>
#include <QList>

namespace morva {

// What a request of the web console does, as the role policy sees it.
enum class WebAction {
    ReadServers,    // the server list, a server's players, teams and information
    ReadConsole,    // a server's console lines
    ReadIrc,        // the IRC console
    ReadHistory,    // the history's search and player records
    ReadAudit,      // the history's record of who did what
    ReadSettings,   // servers' connection settings (never their passwords) and event scripts
    SendCommand,    // a text to a server's command line; which texts is commandAllowed()'s
    EditSettings,   // change servers' connection settings
    EditScripts,    // change event scripts
    ManageAccounts, // accounts and their roles
    ManageTokens,   // API tokens
};

// The action's name in messages and the audit ("send-command").
QByteArray actionName(WebAction action);

// Whether the role may do the action at all. Every role reads the servers, consoles, IRC, history
// and audit; owner and admin also read settings and scripts; owner, admin and moderator send
// commands (a moderator only some, see commandAllowed); only the owner edits settings and scripts
// and manages accounts and tokens.
bool allows(WebRole role, WebAction action);

// Whether the role may send this text to a server. A text with a control byte (CR, LF, NUL...) is
// refused for every role: one request must never become two lines. Owner and admin: any other
// text. Moderator: chat (a text not starting with "/", and "/say"), "/kick" and "/kicklast", a
// temporary ban ("/tempban MINUTES IP" with 1 to 10080 minutes; "/ban", "/banip" and "/banname"
// are permanent and refused), single-player team moves ("/setteam0".."/setteam5 N", "/setteam N"),
// and commands whose first word is the first word of an entry of `moderatorCommands` ("/map" or
// "map"; compared case-insensitively, as the servers read commands). Viewer: nothing.
bool commandAllowed(WebRole role, const QByteArray& text, const QList<QByteArray>& moderatorCommands);

} // namespace morva
