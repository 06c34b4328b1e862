#include "irc/irc_console.h"

namespace morva {

void IrcConsole::append(const QByteArray& line)
{
    m_lines.append(line);
    Q_EMIT lineAppended(line);
}

} // namespace morva
