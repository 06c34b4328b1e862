#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>

#include <cstddef>
#include <deque>
#include <iterator>
#include <memory>

namespace morva {

// Console colours as 0xRRGGBB.
namespace colour {
constexpr quint32 Lime = 0x00FF00;    // normal console text
constexpr quint32 Aqua = 0x00FFFF;    // chat of a listed player
constexpr quint32 Yellow = 0xFFFF00;  // echoed /say and /pm, server messages
constexpr quint32 SkyBlue = 0xA6CAF0; // team chat
constexpr quint32 Silver = 0xC0C0C0;  // muted chat
} // namespace colour

struct ConsoleLine {
    QByteArray text;
    quint32 rgb = colour::Lime;
};

// One server's console as a model: the pipeline, scripts and the runner append here, the window and
// the headless runner render it. It keeps at most maxLines() lines and maxBytes() bytes of them (each
// line counts its text and one byte more); older lines leave the top, the newest always stays.
//
// A window holds a hundred consoles of tens of thousands of short lines each, so the lines are not
// kept one allocation each: they are packed into chunks of at most ChunkLines lines and about
// ChunkBytes bytes (the texts one after another in one byte block, each ended by a line feed, which a
// shown line never holds), and a chunk is freed once all of its lines have left the top. So the memory
// of a console stays near maxBytes() whatever the length of its lines.
class ServerConsole final : public QObject {
    Q_OBJECT
public:
    class Lines;

    explicit ServerConsole(QObject* parent = nullptr);
    ~ServerConsole() override;

    void append(const QByteArray& text, quint32 rgb = colour::Lime);
    void clear();

    qsizetype count() const { return m_count; }
    // The bytes of the lines held, a line feed counted for each.
    qsizetype bytes() const { return m_bytes; }
    // The memory taken by the texts: what is held, plus what lines gone from the top leave in the
    // first chunk and what the last reserved.
    qsizetype allocatedBytes() const;
    // Line i, 0 being the oldest held. The view is valid until the next append, clear or limit change.
    QByteArrayView text(qsizetype i) const;
    quint32 rgb(qsizetype i) const;
    ConsoleLine line(qsizetype i) const { return {text(i).toByteArray(), rgb(i)}; }
    // Every line held, oldest first, each read as a copy.
    Lines lines() const;

    qsizetype maxLines() const { return m_maxLines; }
    void setMaxLines(qsizetype n);
    qsizetype maxBytes() const { return m_maxBytes; }
    void setMaxBytes(qsizetype n);

    static constexpr qsizetype DefaultMaxLines = 20000;
    static constexpr qsizetype DefaultMaxBytes = 16 * 1024 * 1024;
    static constexpr qsizetype ChunkLines = 1024;
    static constexpr qsizetype ChunkBytes = 256 * 1024;

Q_SIGNALS:
    void lineAppended(const morva::ConsoleLine& line);
    // From the top, to keep within maxLines() and maxBytes(); after the append that made them too many.
    void linesDropped(qsizetype count);
    void cleared();

private:
    struct Chunk;
    const Chunk& chunkAt(qsizetype i, qsizetype& k) const;
    Chunk& writableChunk();
    void trim();

    std::deque<std::unique_ptr<Chunk>> m_chunks;
    qsizetype m_first = 0;    // number of the oldest line held, counted from the first appended
    qsizetype m_headByte = 0; // where it starts in the first chunk
    qsizetype m_count = 0;
    qsizetype m_bytes = 0;
    qsizetype m_maxLines = DefaultMaxLines;
    qsizetype m_maxBytes = DefaultMaxBytes;
};

// The lines of a console as a range (for loops and algorithms); it reads the console as it is now.
class ServerConsole::Lines final {
public:
    class const_iterator final {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ConsoleLine;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ConsoleLine;

        const_iterator(const ServerConsole* console, qsizetype i)
            : m_console(console)
            , m_i(i)
        {
        }
        ConsoleLine operator*() const { return m_console->line(m_i); }
        const_iterator& operator++()
        {
            ++m_i;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_i;
            return was;
        }
        bool operator==(const const_iterator& o) const { return m_console == o.m_console && m_i == o.m_i; }

    private:
        const ServerConsole* m_console;
        qsizetype m_i;
    };

    explicit Lines(const ServerConsole& console)
        : m_console(&console)
    {
    }
    std::size_t size() const { return std::size_t(m_console->count()); }
    bool empty() const { return m_console->count() == 0; }
    ConsoleLine at(qsizetype i) const { return m_console->line(i); }
    ConsoleLine operator[](qsizetype i) const { return m_console->line(i); }
    ConsoleLine front() const { return at(0); }
    ConsoleLine back() const { return at(m_console->count() - 1); }
    const_iterator begin() const { return {m_console, 0}; }
    const_iterator end() const { return {m_console, m_console->count()}; }

private:
    const ServerConsole* m_console;
};

inline ServerConsole::Lines ServerConsole::lines() const
{
    return Lines(*this);
}

} // namespace morva
