/*
 * Cuts a received PRIVMSG line into sender, target and text by fixed markers, splits the text into
 * words and quotes single words back, which gives the OnIRCMessage scripts their variables.
 * Everything is stateless; IrcRelay calls cut, then words on the message, then quoted on each
 * word.
 */
#include "irc/irc_received_line.h"

#include "core/wildcard.h"

#include <algorithm>

namespace morva {

namespace {

bool isBlank(char c)
{
    // The cast keeps bytes 128 and up from counting as blank, which they would as negative signed
    // chars.
    return static_cast<unsigned char>(c) <= 32;
}

// The text between two positions, empty when they are missing or out of order.
QByteArray between(const QByteArray& s, qsizetype from, qsizetype to)
{
    if (from < 0 || to < 0 || to < from)
        return {};
    return s.mid(from, to - from);
}

} // namespace

bool IrcReceivedLine::cut(const QByteArray& line, IrcReceivedLine& out)
{
    if (!BenneVan(":*!*@* PRIVMSG * :*", line))
        return false;
    // ":a!b@c PRIVMSG #x :hi" gives bang 2, at 4, cmd 6, target 7 and colon 17, so name "a", ident
    // "b", host "c", channel "#x" and message "hi".
    const qsizetype bang = line.indexOf('!');
    const qsizetype at = line.indexOf('@');
    const qsizetype cmd = line.indexOf(" PRIVMSG");
    const qsizetype target = line.indexOf("PRIVMSG ");
    const qsizetype colon = line.indexOf(" :");
    out.senderName = between(line, 1, bang);
    out.senderIdent = between(line, bang + 1, at);
    out.senderHost = between(line, at + 1, cmd);
    // 8 is the length of "PRIVMSG ".
    out.channel = between(line, target + 8, colon);
    out.message = line.mid(colon + 2);
    return true;
}

QList<QByteArray> IrcReceivedLine::words(const QByteArray& message)
{
    QList<QByteArray> out;
    const qsizetype n = message.size();
    qsizetype i = 0;
    for (;;) {
        while (i < n && isBlank(message.at(i)))
            ++i;
        if (i >= n)
            break;
        QByteArray word;
        // `say "a ""b"" c" d` gives say, `a "b" c` and d. A quote that never closes runs to the
        // end of the message.
        if (message.at(i) == '"') {
            for (++i; i < n; ++i) {
                if (message.at(i) != '"') {
                    word += message.at(i);
                } else if (i + 1 < n && message.at(i + 1) == '"') {
                    word += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else {
            while (i < n && !isBlank(message.at(i)))
                word += message.at(i++);
        }
        out.append(word);
    }
    return out;
}

QByteArray IrcReceivedLine::quoted(const QByteArray& word)
{
    const bool needs = std::any_of(word.begin(), word.end(), [](char c) { return isBlank(c) || c == '"'; });
    if (!needs)
        return word;
    // `a "b"` becomes `"a ""b"""`, which words() reads back as `a "b"`.
    QByteArray out = word;
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

} // namespace morva
