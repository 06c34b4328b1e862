#pragma once

#include <QByteArray>
#include <QList>

namespace morva {

// What the relay reads out of a received message line for the "OnIRCMessage" scripts. Pure.
struct IrcReceivedLine {
    QByteArray senderName;
    QByteArray senderIdent;
    QByteArray senderHost;
    QByteArray channel; // the target: a channel, or the bot's nickname for a private message
    QByteArray message;

    // Only lines matching ":*!*@* PRIVMSG * :*" are cut; each cut uses the first occurrence of its
    // marker in the whole line, and a cut whose markers are out of order is empty.
    static bool cut(const QByteArray& line, IrcReceivedLine& out);

    // Words separated by runs of bytes up to 32; a word that begins with '"' runs to the next lone
    // '"', may hold blanks, loses its quotes, and "" inside it stands for one '"'.
    static QList<QByteArray> words(const QByteArray& message);

    // A word holding a byte up to 32 or a '"' goes in double quotes with its '"' doubled.
    static QByteArray quoted(const QByteArray& word);
};

} // namespace morva
