/*
 * Takes one raw IRC line apart into a prefix, its nick, ident and host, an upper-cased command
 * with its numeric value, and a parameter list. parse is the only builder: it strips the line end,
 * then walks the bytes with skipSpaces and wordEnd. The CTCP accessors later reread the last
 * parameter that parse stored, through ctcpBody.
 */
#include "irc/irc_message.h"

#include <algorithm>

namespace morva {

namespace {

QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

qsizetype skipSpaces(const QByteArray& s, qsizetype i)
{
    while (i < s.size() && s.at(i) == ' ')
        ++i;
    return i;
}

qsizetype wordEnd(const QByteArray& s, qsizetype i)
{
    const qsizetype sp = s.indexOf(' ', i);
    return sp < 0 ? s.size() : sp;
}

bool isNumericCommand(const QByteArray& c)
{
    return c.size() == 3 && std::all_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

QByteArray ctcpBody(const QByteArray& text)
{
    QByteArray body = text.mid(1);
    if (body.endsWith('\x01'))
        body.chop(1);
    return body;
}

} // namespace

IrcMessage IrcMessage::parse(const QByteArray& raw)
{
    IrcMessage m;
    m.m_line = withoutLineEnd(raw);
    const QByteArray& s = m.m_line;
    qsizetype i = skipSpaces(s, 0);

    // ":nick!id@host PRIVMSG" gives nick "nick", ident "id" and host "host"; "a@b" gives nick "a"
    // and host "b" with no ident; "irc.server" is all nick. The '@' is searched from the '!' on,
    // so an '@' before the '!' stays in the nick.
    if (i < s.size() && s.at(i) == ':') {
        const qsizetype end = wordEnd(s, i);
        m.m_prefix = s.mid(i + 1, end - i - 1);
        i = skipSpaces(s, end);
        const qsizetype bang = m.m_prefix.indexOf('!');
        const qsizetype at = m.m_prefix.indexOf('@', bang < 0 ? 0 : bang);
        const qsizetype nickEnd = bang >= 0 ? bang : (at >= 0 ? at : m.m_prefix.size());
        m.m_nick = m.m_prefix.left(nickEnd);
        if (bang >= 0)
            m.m_ident = m.m_prefix.mid(bang + 1, (at >= 0 ? at : m.m_prefix.size()) - bang - 1);
        if (at >= 0)
            m.m_host = m.m_prefix.mid(at + 1);
    }

    const qsizetype cmdEnd = wordEnd(s, i);
    m.m_command = s.mid(i, cmdEnd - i).toUpper();
    // Without a command the message comes back with numeric -1 and no parameters, and isValid() is
    // false.
    if (m.m_command.isEmpty())
        return m;
    // "001" gives 1; "PRIVMSG" or a four-digit word keeps -1.
    if (isNumericCommand(m.m_command))
        m.m_numeric = m.m_command.toInt();

    i = skipSpaces(s, cmdEnd);
    // Runs of spaces are skipped, so no middle parameter is ever empty. A ':' opens the trailing
    // parameter only at the start of a word; "a:b" stays one middle word. The trailing one takes
    // the rest of the line, spaces included, and may be empty: "PRIVMSG #c :" gives "#c" and "".
    while (i < s.size()) {
        if (s.at(i) == ':') {
            m.m_params.append(s.mid(i + 1));
            m.m_hasTrailing = true;
            break;
        }
        const qsizetype end = wordEnd(s, i);
        m.m_params.append(s.mid(i, end - i));
        i = skipSpaces(s, end);
    }
    return m;
}

bool IrcMessage::isCtcp() const
{
    if (m_command != "PRIVMSG" && m_command != "NOTICE")
        return false;
    const QByteArray text = m_params.size() >= 2 ? m_params.constLast() : QByteArray();
    // Two parameters and at least two bytes are required, so a lone "\x01" is not CTCP.
    return text.size() >= 2 && text.startsWith('\x01');
}

QByteArray IrcMessage::ctcpCommand() const
{
    if (!isCtcp())
        return {};
    const QByteArray body = ctcpBody(m_params.constLast());
    const qsizetype sp = body.indexOf(' ');
    // "\x01ACTION waves\x01" gives "ACTION" with args "waves"; "\x01version" gives "VERSION" with
    // empty args.
    return (sp < 0 ? body : body.left(sp)).toUpper();
}

QByteArray IrcMessage::ctcpArgs() const
{
    if (!isCtcp())
        return {};
    const QByteArray body = ctcpBody(m_params.constLast());
    const qsizetype sp = body.indexOf(' ');
    return sp < 0 ? QByteArray() : body.mid(sp + 1);
}

} // namespace morva
