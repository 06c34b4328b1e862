// The server line framing fed a byte stream in arbitrary chunks. Input: one byte for the line
// limit (1..64, so short inputs reach the cutting), seven bytes of chunk lengths used in turn, then
// the stream. Every CR LF-terminated line must come out once, in order, bytes unchanged, cut into
// pieces of the limit exactly where a reference split cuts it; what is left is the unended tail.
#include "core/line_framer.h"

#include "fuzz_support.h"

#include <QList>

#include <cstdlib>

using namespace morva;

namespace {

struct Expected {
    QByteArray text;
    bool startsLine;
    bool endsLine;
    bool operator==(const Expected&) const = default;
};

// The reference: split at every CR LF, then cut each line into pieces of max bytes; an unended tail
// gives the pieces that can be known to end before a CR LF could still come.
QList<Expected> reference(const QByteArray& stream, qsizetype max, QByteArray& rest)
{
    QList<Expected> out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = stream.indexOf("\r\n", from);
        const bool ended = end >= 0;
        qsizetype length = (ended ? end : stream.size()) - from;
        bool starts = true;
        while (ended ? length > max : length >= max + 2) {
            out.append({stream.mid(from, max), starts, false});
            from += max;
            length -= max;
            starts = false;
        }
        if (!ended) {
            rest = stream.mid(from);
            return out;
        }
        out.append({stream.mid(from, length), starts, true});
        from = end + 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    const qsizetype max = 1 + data[0] % 64;
    const QByteArray stream = fuzz::bytes(data + 8, size - 8);

    LineFramer framer(max);
    QList<Expected> got;
    qsizetype at = 0;
    for (int turn = 0; at < stream.size(); ++turn) {
        const qsizetype chunk = 1 + data[1 + turn % 7] % 97;
        framer.append(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
        at += chunk;
        LineFramer::Line line;
        while (framer.takeLine(line)) {
            if (line.text.size() > max)
                std::abort();
            got.append({line.text, line.startsLine, line.endsLine});
        }
        if (framer.buffered() > max + 1)
            std::abort(); // a complete line was left waiting
    }
    QByteArray rest;
    if (got != reference(stream, max, rest) || framer.buffered() != rest.size() || framer.takeRest() != rest)
        std::abort();
    return 0;
}
