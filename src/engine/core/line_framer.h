#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace morva {

// Cuts a server's byte stream into lines. A line ends only at CR LF: a lone CR or LF is a byte of
// the line (a player's name can hold one, and must not end a line and begin a forged one). A line
// longer than MaxLineLength comes out in pieces of that length, so no line grows without limit and
// nothing is dropped. Pure: no socket, no event loop.
class LineFramer final {
public:
    static constexpr qsizetype MaxLineLength = 64 * 1024;

    struct Line {
        QByteArray text;        // without its CR LF
        bool startsLine = true; // false for the second and later pieces of a long line
        bool endsLine = true;   // false for a piece that is not the last of its line
        // A line exactly as the server ended it: only such a line can be a reply or a command echo.
        bool whole() const { return startsLine && endsLine; }
    };

    // The limit is a parameter for the fuzzer, which reaches the cutting with short inputs.
    explicit LineFramer(qsizetype maxLineLength = MaxLineLength)
        : m_max(maxLineLength < 1 ? 1 : maxLineLength)
    {
    }

    void append(QByteArrayView bytes);
    // The next line or piece; false when no complete one is buffered.
    bool takeLine(Line& line);
    // Exactly n bytes when that many are buffered (a refresh packet).
    bool takeBytes(qsizetype n, QByteArray& bytes);
    // Everything buffered (the last line of a closed connection, without its end).
    QByteArray takeRest();
    qsizetype buffered() const { return m_buffer.size() - m_pos; }
    void clear();

    // The text with every CR and LF shown as "<CR>" and "<LF>": what a console, a log or a server
    // is given of a line, so a byte inside it never starts a line of its own there.
    static QByteArray showLineBreaks(const QByteArray& text);

private:
    void consume(qsizetype n);

    qsizetype m_max;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_scanned = 0; // bytes after m_pos already searched for CR LF, minus one for a trailing CR
    bool m_midLine = false;  // the next byte continues a line cut into pieces
};

} // namespace morva
