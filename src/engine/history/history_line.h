#pragma once

#include "history/history_records.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace morva {

// Pure helpers that turn a console or sent line into what the history keeps.

// The line without a leading colour code ("\x03" "2" before echoed /say lines) and without the
// "(hh:mm:ss) " time prefix: the record has its own time.
QByteArray historyText(const QByteArray& line);

// The kind of a line as historyText() gives it.
LineKind classifyLine(const QByteArray& text);

// The line with every secret replaced by "***", by one rule for both dialects:
//  - the arguments of a command whose name contains "password" ("/password", "/sv_password",
//    "/sv_adminpassword"), of "/kickall" (which sets a new game password) and of "/adminlog";
//  - the value in a server's reply about a setting whose name contains "password":
//    `NAME is now set to: "VALUE"`, `NAME is "VALUE" (DESCRIPTION)` and the "/cvarlist" row
//    `NAME   : VALUE : [ FLAGS ] : DESCRIPTION`.
// Any case; an empty value names no password and stays.
QByteArray redactSecrets(const QByteArray& text);

// A logged line as the history keeps it: line breaks inside it marked as in the console and the log,
// without colour and time (historyText()), secrets masked. Live and imported lines go through it.
QByteArray historyLineText(const QByteArray& line);

// An IRC console line (historyText() of it) as the history keeps it; nick and channel are the bot's.
// A line typed in the IRC box ("[NICK] COMMAND") keeps its verb and masks all after it; a PRIVMSG or
// NOTICE to a target that is not a channel (a service: NickServ, Q) keeps its target too; a PRIVMSG
// to the bot's channel stays whole. Of received lines, a PRIVMSG or NOTICE to a target that is not a
// channel (to the bot in private) keeps its target, and a mode change that carries a channel key
// ("MODE #c +k KEY", the 324 reply) keeps its modes; the rest is masked.
QByteArray redactIrcLine(const QByteArray& text, const QByteArray& nick, const QByteArray& channel);

// A stored text as one line of a view: CR, LF and the Unicode line and paragraph separators shown
// as "<CR>", "<LF>", "<LS>" and "<PS>" (older files hold some raw).
QString oneLine(const QString& text);

// The name and IP of a join line ("NAME joining game (IP:PORT)"), as historyText() gives it.
struct JoinLine {
    QByteArray name;
    QByteArray ip;
};
std::optional<JoinLine> parseJoinLine(const QByteArray& text);

// "chat", "team", "join", "kill", "admin", "other"; and back (-1 when unknown).
QByteArray lineKindName(LineKind kind);
int lineKindFromName(const QByteArray& name);

} // namespace morva
