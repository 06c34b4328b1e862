#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace morva {

// What a ban, a watch entry or an exemption is about: a name pattern (the banned-names file's
// wildcards, any ASCII case), an IPv4 address or range, an OpenSoldat hardware id, or words in chat.
struct ModTarget {
    enum Kind { Name, Ip, Hwid, Chat } kind = Name;
    QString text;        // the pattern, the address as written normalised, the HWID, the words
    quint32 address = 0; // Ip: the network, host bits clear
    int prefix = 32;     // Ip: the prefix length, 1-32
    friend bool operator==(const ModTarget&, const ModTarget&) = default;
};

// The longest name pattern: names are at most 24 characters, so a longer pattern could only hold
// more wildcards, and the match's cost grows with the pattern's length.
inline constexpr int MaxNamePatternLength = 48;
inline constexpr int MaxChatWordsLength = 200;

// "name:PAT", "ip:A.B.C.D[/N]", "hwid:X", "chat:WORDS" (prefixes in any case), or without a prefix:
// an IPv4 address or range, else a name pattern. Refused, with the reason, when it parses as nothing
// useful: empty, not an address, a range with host bits set, a pattern matching every player or over
// the bounds, a chat target where chat is not allowed.
std::variant<ModTarget, QString> parseModTarget(const QString& text, bool chatAllowed);
// The one written form kept in ModEntry::target: "name:Big Bob*", "ip:10.0.0.0/8", "ip:1.2.3.4",
// "hwid:ABC123", "chat:words".
QString writtenForm(const ModTarget& target);
// Whether a player matches (never for a chat target): `name` as the server gives it, `ip` dotted
// text, `hwid` empty when unknown.
bool matchesPlayer(const ModTarget& target, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid);

// A dotted IPv4 address as a number; no value for anything else.
std::optional<quint32> parseIpv4(QByteArrayView text);
// The first word of `rest` taken off it (spaces around it dropped): a word in double quotes may hold
// spaces ("Big Bob*"). Empty when nothing is left.
QString takeWord(QString& rest);

} // namespace morva
