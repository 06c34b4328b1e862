#include "irc/irc_console.h"

namespace morva {

void IrcConsole::append(const QByteArray& line)
{
    m_lines.append(line);
    m_bytes += line.size() + 1;
    Q_EMIT lineAppended(line);
    trim();
}

void IrcConsole::setMaxLines(qsizetype n)
{
    m_maxLines = n < 1 ? 1 : n;
    trim();
}

void IrcConsole::setMaxBytes(qsizetype n)
{
    m_maxBytes = n < 1 ? 1 : n;
    trim();
}

void IrcConsole::trim()
{
    qsizetype n = 0;
    qsizetype bytes = m_bytes;
    const qsizetype count = m_lines.size();
    while (count - n > m_maxLines || (bytes > m_maxBytes && count - n > 1)) {
        bytes -= m_lines.at(n).size() + 1;
        ++n;
    }
    if (n == 0)
        return;
    // Taken from the front in one step, so a bound reached by long lines costs no more than by short.
    m_lines.remove(0, n);
    m_bytes = bytes;
    Q_EMIT linesDropped(n);
}

} // namespace morva
