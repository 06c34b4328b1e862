#include "core/wildcard.h"

namespace morva {

bool BenneVan(QByteArrayView pattern, QByteArrayView text)
{
    // Greedy scan that remembers only the last '*': a later star makes backtracking to an
    // earlier one pointless, which is what bounds the work.
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    const qsizetype pn = pattern.size();
    const qsizetype tn = text.size();
    while (t < tn) {
        if (p < pn && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pn && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pn && pattern[p] == '*')
        ++p;
    return p == pn;
}

} // namespace morva
