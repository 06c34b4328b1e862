// The IRC line framing fed a byte stream in arbitrary chunks. Input: one byte for the bound (1..64,
// so short inputs pass it), seven bytes of chunk lengths used in turn, then the stream. Every line
// within the bound (its LF counted) must come out once, in order, without its LF and a CR before it;
// every longer line must be reported once and dropped whole; fewer than the bound bytes stay held,
// and no byte is searched twice.
#include "irc/irc_line_framer.h"

#include "fuzz_support.h"

#include <QList>

#include <cstdlib>

using namespace morva;

namespace {

// "L:" and a line, or "T" for a line past the bound; held is what an unended tail leaves buffered.
QList<QByteArray> reference(const QByteArray& stream, qsizetype max, qsizetype& held)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = stream.indexOf('\n', from);
        if (end < 0) {
            const qsizetype tail = stream.size() - from;
            if (tail >= max)
                out << "T";
            held = tail >= max ? 0 : tail;
            return out;
        }
        if (end + 1 - from > max) {
            out << "T";
        } else {
            QByteArray line = stream.mid(from, end - from);
            if (line.endsWith('\r'))
                line.chop(1);
            out << "L:" + line;
        }
        from = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    const qsizetype max = 1 + data[0] % 64;
    const QByteArray stream = fuzz::bytes(data + 8, size - 8);

    IrcLineFramer framer(max);
    QList<QByteArray> got;
    qsizetype at = 0;
    for (int turn = 0; at < stream.size(); ++turn) {
        const qsizetype chunk = 1 + data[1 + turn % 7] % 97;
        framer.append(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
        at += chunk;
        QByteArray line;
        for (;;) {
            const IrcLineFramer::Next n = framer.next(line);
            if (n == IrcLineFramer::Next::Waiting)
                break;
            got << (n == IrcLineFramer::Next::Line ? "L:" + line : QByteArray("T"));
        }
        if (framer.buffered() >= max)
            std::abort(); // a complete line or more than the bound was left held
    }
    qsizetype held = 0;
    if (got != reference(stream, max, held) || framer.buffered() != held || framer.searched() > stream.size())
        std::abort();
    return 0;
}
