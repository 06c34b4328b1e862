/*
 * Keeps one console's lines in a bounded queue and signals each append, clear and drop from the
 * top to its renderers.
 */
#include "core/slot_console.h"

#include "core/line_framer.h"

namespace morva {

SlotConsole::SlotConsole(QObject* parent)
    : QObject(parent)
{
}

void SlotConsole::append(const QByteArray& text, quint32 rgb)
{
    // lineAppended comes before trim(), so a renderer sees the new line first and then
    // linesDropped.
    m_lines.push_back(ConsoleLine{LineFramer::showLineBreaks(text), rgb});
    Q_EMIT lineAppended(m_lines.back());
    trim();
}

void SlotConsole::clear()
{
    m_lines.clear();
    Q_EMIT cleared();
}

void SlotConsole::setMaxLines(qsizetype n)
{
    m_maxLines = n < 1 ? 1 : n;
    trim();
}

void SlotConsole::trim()
{
    // Example: with a limit of 3 and 5 lines held, the 2 oldest go and linesDropped(2) is emitted.
    const qsizetype excess = qsizetype(m_lines.size()) - m_maxLines;
    if (excess <= 0)
        return;
    m_lines.erase(m_lines.begin(), m_lines.begin() + excess);
    Q_EMIT linesDropped(excess);
}

} // namespace morva
