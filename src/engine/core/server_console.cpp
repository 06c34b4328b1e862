#include "core/server_console.h"

#include "core/line_framer.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <vector>

namespace morva {

namespace {
// Every Stride-th line's start is noted; a line between is found by skipping at most Stride - 1 line
// feeds. Reading a line is rare (a view being built, a test); appending is not.
constexpr qsizetype Stride = 16;
// Every chunk of short lines has a block of this one size, so the block a chunk leaves is the one the
// next takes: consoles turning over for days do not fragment the heap, as blocks of every size did
// (each freed block a little too small for the next). A line longer than half of it has a block of
// its own size.
constexpr qsizetype BlockBytes = 48 * 1024;
static_assert(BlockBytes <= ServerConsole::ChunkBytes);
} // namespace

struct ServerConsole::Chunk {
    struct Run {
        qsizetype first; // line in this chunk where the colour starts
        quint32 rgb;
    };
    QByteArray bytes;              // the lines, each ended by '\n'
    std::vector<qsizetype> starts; // byte offset of lines 0, Stride, 2 * Stride...
    std::vector<Run> colours;      // a colour is noted only where it changes
    qsizetype first = 0;           // number of its line 0, counted as ServerConsole::m_first
    qsizetype used = 0;
    bool closed = false; // a line did not fit in its block

    bool full() const { return closed || used == ChunkLines; }
    bool takes(qsizetype more) const { return used < ChunkLines && bytes.size() + more <= bytes.capacity(); }

    void seal()
    {
        // A block left mostly empty (a long line came next) gives back its room; any other keeps the
        // size every block has, for a later chunk to take once it is freed.
        if (bytes.size() < bytes.capacity() / 2)
            bytes.squeeze();
        colours.shrink_to_fit();
    }
};

ServerConsole::ServerConsole(QObject* parent)
    : QObject(parent)
{
}

ServerConsole::~ServerConsole() = default;

// A new chunk gets its block from append(), which knows the line's length.
ServerConsole::Chunk& ServerConsole::writableChunk()
{
    if (!m_chunks.empty() && !m_chunks.back()->full())
        return *m_chunks.back();
    if (!m_chunks.empty())
        m_chunks.back()->seal();
    auto chunk = std::make_unique<Chunk>();
    chunk->first = m_first + m_count;
    chunk->starts.reserve(size_t(ChunkLines / Stride));
    m_chunks.push_back(std::move(chunk));
    return *m_chunks.back();
}

void ServerConsole::append(const QByteArray& text, quint32 rgb)
{
    const QByteArray shown = LineFramer::showLineBreaks(text);
    const qsizetype length = shown.size() + 1;
    if (!m_chunks.empty() && !m_chunks.back()->takes(length))
        m_chunks.back()->closed = true;
    Chunk& c = writableChunk();
    if (c.bytes.capacity() == 0)
        c.bytes.reserve(length > BlockBytes / 2 ? length : BlockBytes);
    if (c.used % Stride == 0)
        c.starts.push_back(c.bytes.size());
    if (c.colours.empty() || c.colours.back().rgb != rgb)
        c.colours.push_back({c.used, rgb});
    c.bytes.append(shown).append('\n');
    ++c.used;
    ++m_count;
    m_bytes += length;
    Q_EMIT lineAppended(ConsoleLine{shown, rgb});
    trim();
}

const ServerConsole::Chunk& ServerConsole::chunkAt(qsizetype i, qsizetype& k) const
{
    Q_ASSERT(i >= 0 && i < m_count);
    const qsizetype at = m_first + i;
    auto it = std::prev(m_chunks.end());
    if ((*it)->first > at) {
        it = std::prev(std::upper_bound(
            m_chunks.begin(), it, at, [](qsizetype line, const std::unique_ptr<Chunk>& c) { return line < c->first; }));
    }
    k = at - (*it)->first;
    return **it;
}

QByteArrayView ServerConsole::text(qsizetype i) const
{
    if (i < 0 || i >= m_count)
        return {};
    qsizetype k = 0;
    const Chunk& c = chunkAt(i, k);
    const char* data = c.bytes.constData();
    const char* end = data + c.bytes.size();
    const char* p = data + c.starts[size_t(k / Stride)];
    for (qsizetype skip = k % Stride; skip > 0; --skip)
        p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))) + 1;
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    return QByteArrayView(p, eol - p);
}

quint32 ServerConsole::rgb(qsizetype i) const
{
    if (i < 0 || i >= m_count)
        return colour::Lime;
    qsizetype k = 0;
    const Chunk& c = chunkAt(i, k);
    const auto after = std::upper_bound(c.colours.begin(), c.colours.end(), k,
                                        [](qsizetype line, const Chunk::Run& r) { return line < r.first; });
    return std::prev(after)->rgb;
}

void ServerConsole::clear()
{
    m_chunks.clear();
    m_first = 0;
    m_headByte = 0;
    m_count = 0;
    m_bytes = 0;
    Q_EMIT cleared();
}

void ServerConsole::setMaxLines(qsizetype n)
{
    m_maxLines = n < 1 ? 1 : n;
    trim();
}

qsizetype ServerConsole::allocatedBytes() const
{
    qsizetype sum = 0;
    for (const auto& c : m_chunks)
        sum += c->bytes.capacity();
    return sum;
}

void ServerConsole::setMaxBytes(qsizetype n)
{
    m_maxBytes = n < 1 ? 1 : n;
    trim();
}

void ServerConsole::trim()
{
    qsizetype dropped = 0;
    while (m_count > m_maxLines || (m_bytes > m_maxBytes && m_count > 1)) {
        Chunk& c = *m_chunks.front();
        const char* start = c.bytes.constData() + m_headByte;
        const auto* eol = static_cast<const char*>(std::memchr(start, '\n', size_t(c.bytes.size() - m_headByte)));
        const qsizetype length = eol - start + 1;
        m_headByte += length;
        m_bytes -= length;
        ++m_first;
        --m_count;
        ++dropped;
        if (m_first == c.first + c.used) {
            m_chunks.pop_front();
            m_headByte = 0;
        }
    }
    if (dropped > 0)
        Q_EMIT linesDropped(dropped);
}

} // namespace morva
