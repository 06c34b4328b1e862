#include "core/wildcard.h"

namespace morva {

bool BenneVan(QByteArrayView pattern, QByteArrayView text)
{
    // Plain bytes at either end of the pattern stand for the text's first and last byte: most
    // texts fail one of these two looks before any scan.
    auto plain = [](char c) { return c != '*' && c != '?'; };
    if (!pattern.isEmpty()) {
        if (plain(pattern.front()) && (text.isEmpty() || text.front() != pattern.front()))
            return false;
        if (plain(pattern.back()) && (text.isEmpty() || text.back() != pattern.back()))
            return false;
    }
    // A pattern that ends in plain text after its last '*' ("* has left the game.") can only match
    // a text that ends so.
    qsizetype tail = pattern.size();
    while (tail > 0 && pattern[tail - 1] != '*' && pattern[tail - 1] != '?')
        --tail;
    if (tail > 0 && tail < pattern.size() && pattern[tail - 1] == '*' && !text.endsWith(pattern.sliced(tail)))
        return false;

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
