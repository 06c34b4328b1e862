// The legacy password decoder on any line, and on the encoding of any short byte string, which
// must decode back to that string.
#include "config/uu_decode.h"

#include "fuzz_support.h"

#include <cstdlib>

using namespace morva;

namespace {

char uuChar(int sextet)
{
    return sextet == 0 ? '`' : char(32 + sextet);
}

QByteArray encodeUU(const QByteArray& in)
{
    QByteArray out(1, uuChar(int(in.size())));
    for (qsizetype i = 0; i < in.size(); i += 3) {
        quint32 group = 0;
        for (int k = 0; k < 3; ++k)
            group = (group << 8) | (i + k < in.size() ? quint8(in[i + k]) : 0);
        for (int k = 3; k >= 0; --k)
            out.append(uuChar(int((group >> (6 * k)) & 0x3F)));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    const QByteArray decoded = DecodeUU(in);
    // The count character allows at most 63 bytes, and every byte needs characters behind it.
    if (decoded.size() > 63 || (in.size() > 0 && decoded.size() > (in.size() - 1) * 3 / 4))
        std::abort();

    const QByteArray clear = in.left(45);
    if (DecodeUU(encodeUU(clear)) != clear)
        std::abort();
    return 0;
}
