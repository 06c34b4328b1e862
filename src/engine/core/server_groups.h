#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

namespace morva {

// The names servers are grouped by ("eu", "ctf"): 1 to 32 of a-z, 0-9, "_" and "-", typed in any case
// and kept in lower case. "all" is no group a server can be put in: it names every server.
namespace server_groups {

inline constexpr int MaxNameLength = 32;
inline const QString All = QStringLiteral("all");

// Why `name` (as typed) cannot name a group; empty when it can ("all" cannot).
QString nameRefusal(const QString& name);
// The group name as kept: lower case, surrounding blanks gone.
QString normalized(const QString& name);

// A list as typed ("EU, ctf" or "eu,ctf"): the names kept in lower case, in order, without repeats,
// or the first name's refusal. Blanks and empty items between commas are ignored.
std::variant<QStringList, QString> parse(const QString& text);
// The same, keeping the good names and the refusals of the others, for a loader that reads on.
QStringList parseLenient(const QString& text, QStringList* refusals);

// A text for a group ("@EU /kick 3"): the group as kept and the text that follows the first blank
// ({"eu", "/kick 3"}). Only a name that can name a group, or "all", makes one: anything else after "@"
// (a chat line to a player, "@bob! hi") is no group text.
std::optional<std::pair<QString, QByteArray>> groupText(const QByteArray& text);

// "eu, ctf" for a page; the configuration file writes them with "," alone.
QString text(const QStringList& groups);

} // namespace server_groups

} // namespace morva
