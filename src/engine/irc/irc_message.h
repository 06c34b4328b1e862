#pragma once

#include <QByteArray>
#include <QList>

namespace morva {

// One IRC protocol line taken apart: [":" prefix " "] command {" " param} [" :" trailing].
// Pure and total: any bytes give a value; isValid() is false when no command could be read.
class IrcMessage final {
public:
    // Parses one line; a trailing LF or CR LF (and a lone trailing CR) is ignored.
    static IrcMessage parse(const QByteArray& line);

    bool isValid() const { return !m_command.isEmpty(); }

    const QByteArray& prefix() const { return m_prefix; }
    // Parts of a "nick!ident@host" prefix; a server name prefix is all nick.
    const QByteArray& nick() const { return m_nick; }
    const QByteArray& ident() const { return m_ident; }
    const QByteArray& host() const { return m_host; }

    // Upper case, so comparisons need no care; numerics stay digits.
    const QByteArray& command() const { return m_command; }
    // Three-digit numeric replies give their number, anything else -1.
    int numeric() const { return m_numeric; }

    // Every parameter in order; the trailing one, when present, is the last.
    const QList<QByteArray>& params() const { return m_params; }
    QByteArray param(qsizetype i) const { return m_params.value(i); }
    bool hasTrailing() const { return m_hasTrailing; }
    // The text after " :", empty when there is none.
    QByteArray trailing() const { return m_hasTrailing ? m_params.constLast() : QByteArray(); }

    // A CTCP request or reply is a PRIVMSG or NOTICE whose text is "\x01" word [" " args] ["\x01"].
    bool isCtcp() const;
    QByteArray ctcpCommand() const; // upper case
    QByteArray ctcpArgs() const;

    // The line as parsed, without its line end.
    const QByteArray& line() const { return m_line; }

private:
    QByteArray m_line;
    QByteArray m_prefix;
    QByteArray m_nick;
    QByteArray m_ident;
    QByteArray m_host;
    QByteArray m_command;
    int m_numeric = -1;
    QList<QByteArray> m_params;
    bool m_hasTrailing = false;
};

} // namespace morva
