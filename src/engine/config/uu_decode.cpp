/*
 * Decodes one UU line: the first character's sextet is the byte count, then each group of up to
 * four characters is packed into 24 bits and cut into bytes until that count is reached or the
 * line runs out.
 */
#include "config/uu_decode.h"

namespace morva {

namespace {

quint8 sextet(char c)
{
    return quint8((quint8(c) - 32) & 0x3F);
}

} // namespace

QByteArray DecodeUU(QByteArrayView line)
{
    if (line.isEmpty())
        return {};
    const qsizetype count = sextet(line.at(0));
    QByteArray out;
    out.reserve(count);
    // The loop needs at least two characters left, since a single character carries only six bits
    // and so no whole byte.
    for (qsizetype i = 1; i + 1 < line.size() && out.size() < count; i += 4) {
        // A short last group (padding dropped) still carries floor(chars * 6 / 8) whole bytes.
        const qsizetype chars = qMin<qsizetype>(4, line.size() - i);
        quint32 group = 0;
        for (qsizetype k = 0; k < 4; ++k)
            group = (group << 6) | (k < chars ? sextet(line.at(i + k)) : 0);
        const qsizetype bytes = chars * 6 / 8;
        for (qsizetype b = 0; b < bytes && out.size() < count; ++b)
            out.append(char((group >> (16 - 8 * b)) & 0xFF));
    }
    return out;
}

} // namespace morva
