/*
 * Escapes the four bytes that would break a tab-separated row, leaving every other byte as it is.
 */
#include "headless_field.h"

namespace morva {

QByteArray headlessField(const QByteArray& utf8)
{
    // A first pass counts the bytes to escape, so text without them comes back unchanged and the
    // output is reserved exactly: each escape adds one byte, so "a<TAB>b" (3 bytes) becomes "a\tb"
    // (4 bytes).
    qsizetype special = 0;
    for (const char c : utf8)
        special += c == '\\' || c == '\t' || c == '\r' || c == '\n' ? 1 : 0;
    if (special == 0)
        return utf8;
    QByteArray out;
    out.reserve(utf8.size() + special);
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\n':
            out.append("\\n");
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

} // namespace morva
