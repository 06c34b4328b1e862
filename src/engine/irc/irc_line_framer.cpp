#include "irc/irc_line_framer.h"

#include <algorithm>

namespace morva {

void IrcLineFramer::append(QByteArrayView bytes)
{
    m_buffer.append(bytes);
}

IrcLineFramer::Next IrcLineFramer::next(QByteArray& line)
{
    while (m_dropping) {
        const qsizetype end = m_buffer.indexOf('\n', m_pos);
        m_searched += (end < 0 ? m_buffer.size() : end + 1) - m_pos;
        if (end < 0) {
            consume(buffered());
            return Next::Waiting;
        }
        consume(end + 1 - m_pos);
        m_dropping = false;
    }
    // The line end, if within the bound, is among the first m_max bytes; bytes after them wait.
    const qsizetype window = std::min(buffered(), m_max);
    const qsizetype from = m_pos + m_scanned;
    const qsizetype end = QByteArrayView(m_buffer).first(m_pos + window).indexOf('\n', from);
    m_searched += (end < 0 ? m_pos + window : end + 1) - from;
    if (end >= 0) {
        qsizetype length = end - m_pos;
        if (length > 0 && m_buffer.at(end - 1) == '\r')
            --length;
        line = m_buffer.mid(m_pos, length);
        consume(end + 1 - m_pos);
        return Next::Line;
    }
    if (window == m_max) {
        consume(m_max);
        m_dropping = true;
        return Next::TooLong;
    }
    m_scanned = window;
    return Next::Waiting;
}

void IrcLineFramer::clear()
{
    m_buffer.clear();
    m_pos = 0;
    m_scanned = 0;
    m_dropping = false;
}

void IrcLineFramer::consume(qsizetype n)
{
    m_pos += n;
    m_scanned = 0;
    // Consumed bytes go in large steps only, so many short lines in one read are not copied per line.
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos > 65536 && m_pos * 2 > m_buffer.size()) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
}

} // namespace morva
