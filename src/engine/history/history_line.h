#pragma once

#include "history/history_records.h"

#include <QByteArray>

#include <optional>

namespace morva {

// Pure helpers that turn a console or sent line into what the history keeps.

// The line without a leading colour code ("\x03" "2" before echoed /say lines) and without the
// "(hh:mm:ss) " time prefix: the record has its own time.
QByteArray historyText(const QByteArray& line);

// The kind of a line as historyText() gives it.
LineKind classifyLine(const QByteArray& text);

// The line with every secret replaced by "***": the argument of "/password", "/sv_password" and
// "/kickall" (which sets a new password). Any case.
QByteArray redactSecrets(const QByteArray& text);

// An IRC console line with the given secrets (the bot's passwords) and the argument of IDENTIFY and
// AUTH replaced by "***".
QByteArray redactIrcSecrets(const QByteArray& text, const QList<QByteArray>& secrets);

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
