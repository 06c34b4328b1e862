#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace morva {

// Cuts an IRC server's byte stream into lines. A line ends at LF (a CR before it goes too); one
// longer than the bound, its line end included, is dropped: the first bound bytes at once, so a line
// that never ends holds no more than that, and the rest as it comes, up to its line end. Each byte is
// searched for the line end once. Pure: no socket, no event loop.
class IrcLineFramer final {
public:
    enum class Next {
        Waiting, // no complete line is buffered
        Line,    // a line, without its line end (possibly empty)
        TooLong, // a line passed the bound: it is being dropped up to its line end
    };

    explicit IrcLineFramer(qsizetype maxLineBytes)
        : m_max(maxLineBytes < 1 ? 1 : maxLineBytes)
    {
    }

    void append(QByteArrayView bytes);
    Next next(QByteArray& line);
    // Bytes held: after next() gave Waiting, fewer than the bound.
    qsizetype buffered() const { return m_buffer.size() - m_pos; }
    // Every byte searched for a line end so far; never more than the bytes appended.
    qsizetype searched() const { return m_searched; }
    void clear();

private:
    void consume(qsizetype n);

    qsizetype m_max;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_scanned = 0; // bytes after m_pos already searched, without a line end
    qsizetype m_searched = 0;
    bool m_dropping = false; // inside a line past the bound
};

} // namespace morva
