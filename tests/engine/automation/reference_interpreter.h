#pragma once

// The script interpreter as it read every line before lines and tables were prepared ahead of a
// run: kept as the reference the faster one must agree with, case by case. The arguments of TIMER
// and WRITEFILE, which that change left alone, are read by the program's interpreter.
#include "automation/script_host.h"
#include "automation/script_interpreter.h"
#include "automation/script_source.h"
#include "core/wildcard.h"

#include <QByteArray>
#include <QList>

#include <limits>
#include <vector>

namespace morva::reference {

class ReferenceInterpreter final {
public:
    explicit ReferenceInterpreter(ScriptHost& host);

    // Interprets one line (already trimmed by the runner). False when the line failed (a number
    // that does not convert, a file that cannot be written, a failed send): the run must end.
    bool ParseScript(const QByteArray& Line, const QList<QByteArray>& Names, const QList<QByteArray>& Values, int Slot);

    void resetCondition()
    {
        Skipping = false;
        InIf = false;
    }

    // The condition state; LastLeft and LastRight survive from one run to the next.
    bool Skipping = false;
    bool InIf = false;
    QByteArray LastLeft;
    QByteArray LastRight;

    // No substitution makes a line longer than this; a longer line is not run.
    static constexpr qsizetype MaxLineLength = 64 * 1024;

    // A line after substitution, with a mark for every byte that a value put there.
    struct Substituted {
        QByteArray text;
        QByteArray fromValue; // one byte per byte of text, nonzero where a value stands; empty: none
        bool tooLong = false; // the line would pass MaxLineLength; text is then empty
        // The text from begin to end with every byte 0x01 that came from a value taken out.
        QByteArray withoutValueCtcp(qsizetype begin) const;
    };
    // Every name of the table, in table order, replaced in the script's own text only: text a value
    // brought in is never searched again, so no value can make the line grow beyond its values.
    static Substituted substitute(const QByteArray& line, const QList<QByteArray>& names,
                                  const QList<QByteArray>& values);

private:
    void evaluateIf(const QByteArray& line, const QList<QByteArray>& values);

    ScriptHost& m_host;
};

namespace detail {

inline QByteArray trimLeftSpaces(QByteArray t)
{
    qsizetype i = 0;
    while (i < t.size() && t.at(i) == ' ')
        ++i;
    return t.mid(i);
}

inline QByteArray trimSpaces(const QByteArray& t)
{
    QByteArray r = trimLeftSpaces(t);
    while (r.endsWith(' '))
        r.chop(1);
    return r;
}

// A whole number as the program reads one: optional leading spaces and sign, decimal digits, 32 bits.
inline bool wholeNumber(const QByteArray& t, qint32& out)
{
    qsizetype i = 0;
    while (i < t.size() && t.at(i) == ' ')
        ++i;
    bool negative = false;
    if (i < t.size() && (t.at(i) == '+' || t.at(i) == '-'))
        negative = t.at(i++) == '-';
    if (i >= t.size())
        return false;
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        const char c = t.at(i);
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > qint64(std::numeric_limits<qint32>::max()) + 1)
            return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min())
        return false;
    out = qint32(v);
    return true;
}

// Keyword tests without making upper-case copies: every script line of every event meets them.
inline bool startsNoCase(const QByteArray& t, const char* kw)
{
    const qsizetype n = qsizetype(qstrlen(kw));
    return t.size() >= n && qstrnicmp(t.constData(), n, kw, n) == 0;
}

inline bool sameNoCase(const QByteArray& t, const char* kw)
{
    return t.size() == qsizetype(qstrlen(kw)) && startsNoCase(t, kw);
}

// "T begins with V" in the program's sense: T matches the pattern V followed by "*".
inline bool begins(const QByteArray& t, const QByteArray& v)
{
    // Without wildcards in V that is a plain prefix test; IF lines try every value of the table.
    if (!v.contains('*') && !v.contains('?'))
        return t.startsWith(v);
    return BenneVan(v + '*', t);
}

inline bool anyValueBegins(const QByteArray& t, const QList<QByteArray>& values)
{
    for (const QByteArray& v : values)
        if (BenneVan(t + '*', v))
            return true;
    return false;
}

} // namespace detail

using namespace detail;

inline ReferenceInterpreter::ReferenceInterpreter(ScriptHost& host)
    : m_host(host)
{
}

inline QByteArray ReferenceInterpreter::Substituted::withoutValueCtcp(qsizetype begin) const
{
    QByteArray out = text.mid(begin);
    if (fromValue.isEmpty() || !out.contains('\x01'))
        return out;
    out.clear();
    for (qsizetype k = begin; k < text.size(); ++k)
        if (text.at(k) != '\x01' || !fromValue.at(k))
            out.append(text.at(k));
    return out;
}

inline ReferenceInterpreter::Substituted ReferenceInterpreter::substitute(const QByteArray& line,
                                                                          const QList<QByteArray>& names,
                                                                          const QList<QByteArray>& values)
{
    // The line as pieces of the script's own text and inserted values. The table is gone through
    // in order: an earlier name takes its text first ("$$1" before "$$10"). A second pass, or a
    // further search of what was inserted, could only find names inside values: never done.
    struct Piece {
        QByteArray text;
        bool value;
    };
    std::vector<Piece> pieces{{line, false}};
    qsizetype length = line.size();
    // Most script lines hold no '$' and every usual name has one: skip the search for those.
    bool dollar = line.contains('$');
    Substituted out;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray& name = names.at(i);
        if (name.isEmpty() || (!dollar && name.contains('$')))
            continue;
        const QByteArray value = values.value(i);
        std::vector<Piece> next;
        dollar = false;
        for (Piece& p : pieces) {
            qsizetype at = p.value ? -1 : p.text.indexOf(name);
            if (at < 0) {
                dollar = dollar || (!p.value && p.text.contains('$'));
                next.push_back(std::move(p));
                continue;
            }
            qsizetype from = 0;
            for (; at >= 0; at = p.text.indexOf(name, from)) {
                length += value.size() - name.size();
                if (length > MaxLineLength) {
                    out.tooLong = true;
                    return out;
                }
                next.push_back({p.text.mid(from, at - from), false});
                dollar = dollar || next.back().text.contains('$');
                next.push_back({value, true});
                from = at + name.size();
            }
            next.push_back({p.text.mid(from), false});
            dollar = dollar || next.back().text.contains('$');
        }
        pieces = std::move(next);
    }
    if (pieces.size() == 1) {
        out.text = line;
        return out;
    }
    out.text.reserve(length);
    out.fromValue.reserve(length);
    for (const Piece& p : pieces) {
        out.text.append(p.text);
        out.fromValue.append(p.text.size(), p.value ? '\x01' : '\0');
    }
    return out;
}

inline bool ReferenceInterpreter::ParseScript(const QByteArray& Line, const QList<QByteArray>& Names,
                                              const QList<QByteArray>& Values, int Slot)
{
    if (Line.startsWith('#'))
        return true;
    if (Line.startsWith('{')) {
        Skipping = true;
        return true;
    }
    // A statement's kind is read from the line as written and from the substituted line, so a value
    // (chat, IRC text) never turns a line into a statement it was not.
    const Substituted sub = substitute(Line, Names, Values);
    if (sub.tooLong) {
        // A half-run script (an if left out) could do what its author never meant: end the run.
        m_host.lineSkipped(Slot, Line);
        return false;
    }
    const QByteArray& line = sub.text;
    auto keyword = [&](const char* kw) { return startsNoCase(Line, kw) && startsNoCase(line, kw); };
    auto whole = [&](const char* kw) { return sameNoCase(Line, kw) && sameNoCase(line, kw); };

    if (keyword("IF ")) {
        if (!Skipping)
            evaluateIf(line, Values);
        return true;
    }
    if (whole("ENDIF")) {
        Skipping = false;
        InIf = false;
        return true;
    }
    if (whole("ELSE") && InIf) {
        Skipping = BenneVan(LastRight, LastLeft);
        return true;
    }
    if (Skipping)
        return true;
    if (keyword("IRCMSG ")) {
        // A 0x01 from a value would turn the message into a CTCP request.
        m_host.ircMessage(sub.withoutValueCtcp(7));
        return true;
    }
    if (keyword("ADMINMSG ")) {
        m_host.adminAlert(Slot, line.mid(9));
        return true;
    }
    if (startsNoCase(Line, "TIMER ") && BenneVan("TIMER * * * *", line.toUpper()))
        return ScriptInterpreter(m_host).ParseScript(Line, Names, Values, Slot);
    if (whole("KILL")) {
        m_host.ircToggle();
        return true;
    }
    if (whole("HIDE")) {
        m_host.hideNextLine();
        return true;
    }
    if (whole("HIDE LOG")) {
        m_host.hideNextLog();
        return true;
    }
    if (whole("CLEAR")) {
        m_host.clearConsole(Slot);
        return true;
    }
    if (keyword("WRITE ")) {
        m_host.write(Slot, line.mid(6));
        return true;
    }
    if (keyword("WRITEFILE "))
        return ScriptInterpreter(m_host).ParseScript(Line, Names, Values, Slot);
    if (Line.startsWith('/') && line.startsWith('/'))
        return m_host.sendCommand(Slot, line);
    return true;
}

inline void ReferenceInterpreter::evaluateIf(const QByteArray& line, const QList<QByteArray>& values)
{
    InIf = true;
    QByteArray t = trimSpaces(line.mid(2));
    if (startsNoCase(t, "ISSET ")) {
        t = trimLeftSpaces(t.mid(6));
        Skipping = !anyValueBegins(t, values);
    }
    if (startsNoCase(t, "NOT ISSET ")) {
        t = trimLeftSpaces(t.mid(10));
        Skipping = anyValueBegins(t, values);
    }
    // The left side is whichever value the remaining text begins with, in table order.
    for (const QByteArray& v : values) {
        if (!begins(t, v))
            continue;
        t.remove(0, v.size());
        if (t.contains('=')) {
            t = trimLeftSpaces(t.mid(t.indexOf('=') + 1));
            if (!BenneVan(t, v))
                Skipping = true;
        }
        if (t.contains('>') && !t.contains("<>")) {
            t = ScriptSource::trimControl(t.mid(t.indexOf('>') + 1));
            qint32 l = 0;
            qint32 r = 0;
            if (wholeNumber(v, l) && wholeNumber(t, r) && !(l > r))
                Skipping = true;
        }
        if (t.contains('<') && !t.contains("<>")) {
            t = ScriptSource::trimControl(t.mid(t.indexOf('<') + 1));
            qint32 l = 0;
            qint32 r = 0;
            if (wholeNumber(v, l) && wholeNumber(t, r) && !(l < r))
                Skipping = true;
        }
        if (t.contains("<>")) {
            t = trimLeftSpaces(t.mid(t.indexOf("<>") + 2));
            if (BenneVan(t, v))
                Skipping = true;
        }
        LastRight = t;
        LastLeft = v;
    }
}

} // namespace morva::reference
