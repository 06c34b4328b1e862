#include "core/line_framer.h"

namespace morva {

void LineFramer::append(QByteArrayView bytes)
{
    m_buffer.append(bytes);
}

bool LineFramer::takeLine(Line& line)
{
    // Only the first m_max + 2 bytes can hold the end of the next line; later bytes wait.
    const qsizetype window = std::min(buffered(), m_max + 2);
    const qsizetype from = m_pos + m_scanned;
    const qsizetype end = QByteArrayView(m_buffer).first(m_pos + window).indexOf("\r\n", from);
    qsizetype length = -1;
    if (end >= 0 && end - m_pos <= m_max) {
        length = end - m_pos;
        line.endsLine = true;
    } else if (window == m_max + 2) {
        length = m_max;
        line.endsLine = false;
    } else {
        // Searched so far; a CR at the very end may still meet its LF.
        m_scanned = std::max<qsizetype>(0, window - 1);
        return false;
    }
    line.text = m_buffer.mid(m_pos, length);
    line.startsLine = !m_midLine;
    m_midLine = !line.endsLine;
    consume(line.endsLine ? length + 2 : length);
    return true;
}

bool LineFramer::takeBytes(qsizetype n, QByteArray& bytes)
{
    if (buffered() < n)
        return false;
    bytes = m_buffer.mid(m_pos, n);
    consume(n);
    return true;
}

QByteArray LineFramer::takeRest()
{
    QByteArray rest = m_buffer.mid(m_pos);
    clear();
    return rest;
}

void LineFramer::clear()
{
    m_buffer.clear();
    m_pos = 0;
    m_scanned = 0;
    m_midLine = false;
}

QByteArray LineFramer::showLineBreaks(const QByteArray& text)
{
    if (!text.contains('\r') && !text.contains('\n'))
        return text;
    QByteArray out;
    out.reserve(text.size() + 16);
    for (const char c : text) {
        if (c == '\r')
            out.append("<CR>");
        else if (c == '\n')
            out.append("<LF>");
        else
            out.append(c);
    }
    return out;
}

void LineFramer::consume(qsizetype n)
{
    m_pos += n;
    m_scanned = 0;
    // Drop consumed bytes in large steps only, so a flood is not copied once per line.
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos > 65536 && m_pos * 2 > m_buffer.size()) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
}

} // namespace morva
