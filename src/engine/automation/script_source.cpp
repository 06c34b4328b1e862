/*
 * Splits a script file's content into numbered lines by the runner's rules, and trims control
 * bytes from tokens. CRLF and lone CR both become LF before the split, empty lines are dropped
 * while keeping every line's original number, and lines that BenneVan matches against "*$*" are
 * flagged rather than removed.
 */
#include "automation/script_source.h"

#include "core/wildcard.h"

namespace morva {

QList<ScriptSourceLine> ScriptSource::lines(const QByteArray& content)
{
    QByteArray text = content;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    const QList<QByteArray> raw = text.split('\n');
    QList<ScriptSourceLine> out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QByteArray& line = raw.at(i);
        if (line.isEmpty())
            continue;
        ScriptSourceLine l;
        l.number = int(i + 1);
        l.skipped = BenneVan(line, "*$*");
        // Spaces go at both ends, but a line of spaces keeps one.
        qsizetype b = 0;
        // A line of only spaces keeps its last one: for "   " the loop stops at b = 2 because b +
        // 1 < 3 fails, and e cannot pass b + 1.
        while (b + 1 < line.size() && line.at(b) == ' ')
            ++b;
        qsizetype e = line.size();
        while (e - b > 1 && line.at(e - 1) == ' ')
            --e;
        l.text = line.mid(b, e - b);
        out.append(l);
    }
    return out;
}

QByteArray ScriptSource::trimControl(const QByteArray& t)
{
    qsizetype b = 0;
    qsizetype e = t.size();
    while (b < e && quint8(t.at(b)) <= 0x20)
        ++b;
    while (e > b && quint8(t.at(e - 1)) <= 0x20)
        --e;
    return t.mid(b, e - b);
}

} // namespace morva
