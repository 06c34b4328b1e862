/*
 * Turns the update server's list into entries and compares version texts in two ways.
 * parseUpdateList cuts the download at each newline and hands every piece to parseUpdateLine,
 * which keeps only lines that pass BenneVan with the list's pattern and name a plain file; other
 * lines are skipped, and reading goes on. isUpToDate compares byte by byte, ignoring ASCII case,
 * while isOlderRelease splits at dots and compares the leading digits of each part as numbers.
 */
#include "update/update_list.h"

#include "config/data_dir.h"
#include "core/wildcard.h"

#include <QString>

namespace morva {

namespace {

// ASCII only, whatever the locale; other bytes pass unchanged.
char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The leading digits of one version part, without leading zeros ("007b" gives "7", "x" gives "").
QByteArrayView partNumber(QByteArrayView part)
{
    // For "007b": digits is 3, zeros is 2, and the slice from 2 of length 1 is "7". A part of only
    // zeros gives "", the same as a part with no digits.
    qsizetype digits = 0;
    while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9')
        ++digits;
    qsizetype zeros = 0;
    while (zeros < digits && part[zeros] == '0')
        ++zeros;
    return part.sliced(zeros, digits - zeros);
}

// Negative, zero or positive as a is a lower, the same or a higher number than b; numbers of any
// length compare without overflowing.
int compareNumbers(QByteArrayView a, QByteArrayView b)
{
    // With leading zeros gone, more digits means a larger number; equal lengths compare bytewise,
    // which for digits is numeric order ("14" against "9": 2 against 1 digits, so higher).
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

std::optional<UpdateListEntry> parseUpdateLine(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (!BenneVan("v*.*.*.*|http://*/*.*^", line))
        return std::nullopt;

    // The pattern guarantees a '|' and a '^' as the last byte; a '^' before the '|' leaves no name.
    const qsizetype bar = line.indexOf('|');
    const qsizetype caret = line.indexOf('^');
    // indexOf finds the first '^', so a '^' anywhere before the bar rejects the line.
    if (caret < bar)
        return std::nullopt;
    UpdateListEntry entry;
    entry.version = line.first(bar).toByteArray();
    // The address is everything between the bar and the last byte, while the name below stops at
    // the first '^'.
    entry.url = line.sliced(bar + 1, line.size() - bar - 2).toByteArray();
    const QByteArrayView named = line.sliced(bar + 1, caret - bar - 1);
    entry.fileName = named.sliced(named.lastIndexOf('/') + 1).toByteArray();
    if (!DataDir::isPlainFileName(QString::fromLocal8Bit(entry.fileName)))
        return std::nullopt;
    return entry;
}

QList<UpdateListEntry> parseUpdateList(QByteArrayView list)
{
    QList<UpdateListEntry> entries;
    qsizetype from = 0;
    while (from < list.size()) {
        // A last line without a newline runs to the end; a trailing newline sets from to the size,
        // so no empty line follows.
        qsizetype end = list.indexOf('\n', from);
        if (end < 0)
            end = list.size();
        if (auto entry = parseUpdateLine(list.sliced(from, end - from)))
            entries.append(std::move(*entry));
        from = end + 1;
    }
    return entries;
}

bool isUpToDate(QByteArrayView ownVersion, QByteArrayView listVersion)
{
    const qsizetype common = std::min(ownVersion.size(), listVersion.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char a = upper(ownVersion[i]);
        const char b = upper(listVersion[i]);
        if (a != b)
            return static_cast<unsigned char>(a) > static_cast<unsigned char>(b);
    }
    // Equal up to the shorter length: "v1.2" against "v1.2.3" is not up to date, "v1.2.3" against
    // "v1.2" is.
    return ownVersion.size() >= listVersion.size();
}

bool isOlderRelease(QByteArrayView ownVersion, QByteArrayView listVersion)
{
    auto parts = [](QByteArrayView version) {
        if (version.startsWith('v') || version.startsWith('V'))
            version = version.sliced(1);
        QList<QByteArrayView> out;
        qsizetype from = 0;
        for (;;) {
            const qsizetype dot = version.indexOf('.', from);
            // An empty part ("v1..2") counts as 0.
            out.append(partNumber(version.sliced(from, (dot < 0 ? version.size() : dot) - from)));
            if (dot < 0)
                return out;
            from = dot + 1;
        }
    };
    const QList<QByteArrayView> own = parts(ownVersion);
    const QList<QByteArrayView> listed = parts(listVersion);
    for (qsizetype i = 0; i < std::max(own.size(), listed.size()); ++i) {
        // value() past the end gives an empty view, equal to a part of zeros, so "v1.2" and
        // "v1.2.0" are the same release.
        const int order = compareNumbers(listed.value(i), own.value(i));
        if (order != 0)
            return order < 0;
    }
    return false;
}

} // namespace morva
