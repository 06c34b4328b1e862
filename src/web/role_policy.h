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
    ReadModeration, // MORVA's bans, exemptions, watchlist and its hits, players' notes
    Moderate,       // make, edit and lift bans and watch entries (the engine bounds each by the actor)
    AddNote,        // add a note to a player
    ManageNotes,    // remove notes
    ManageExempt,   // make and lift exemptions from pattern bans
};

// The action's name in messages and the audit ("send-command").
QByteArray actionName(WebAction action);

// Whether the role may do the action at all. Every role reads the servers, consoles, IRC, history
// and audit; owner and admin also read settings and scripts; owner, admin and moderator send
// commands (a moderator only some, see commandAllowed); only the owner edits settings and scripts
// and manages accounts and tokens. Every role reads MORVA's bans, watchlist and notes; owner, admin
// and moderator make, edit and lift bans and watch entries and add notes (the engine refuses what
// is beyond the actor's groups, longest ban and rank); owner and admin also exempt and remove notes.
bool allows(WebRole role, WebAction action);

// Whether the role may send this text to a server. A text with a control byte (CR, LF, NUL...) is
// refused for every role: one request must never become two lines. Owner and admin: any other
// text. Moderator: chat (a text not starting with "/", and "/say"), "/kick" and "/kicklast", a
// temporary ban ("/tempban MINUTES IP" with 1 to 10080 minutes; "/ban", "/banip" and "/banname"
// are permanent and refused), single-player team moves ("/setteam0".."/setteam5 N", "/setteam N"),
// and commands whose first word is the first word of an entry of `moderatorCommands` ("/map" or
// "map"; compared case-insensitively, as the servers read commands); and MORVA's own commands on bans,
// the watchlist and notes that the moderator may use from the bans page too ("/mban", "/munban",
// "/mbans", "/mwatch", "/munwatch", "/mwatches", "/mnote", "/mnotes"; the engine bounds them by the
// actor). A text sent to a group ("@eu /kick 3") is judged by what follows the group. Viewer: nothing.
bool commandAllowed(WebRole role, const QByteArray& text, const QList<QByteArray>& moderatorCommands);

} // namespace morva
