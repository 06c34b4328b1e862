#include "automation/script_interpreter.h"

#include "automation/script_host.h"
#include "core/wildcard.h"

#include <limits>

namespace morva {

namespace {

QByteArray trimLeftSpaces(QByteArray t) {
    qsizetype i = 0;
    while (i < t.size() && t.at(i) == ' ')
        ++i;
    return t.mid(i);
}

QByteArray trimSpaces(const QByteArray& t) {
    QByteArray r = trimLeftSpaces(t);
    while (r.endsWith(' '))
        r.chop(1);
    return r;
}

// Spaces and control characters at both ends.
QByteArray trimControl(const QByteArray& t) {
    qsizetype b = 0;
    qsizetype e = t.size();
    while (b < e && quint8(t.at(b)) <= 0x20)
        ++b;
    while (e > b && quint8(t.at(e - 1)) <= 0x20)
        --e;
    return t.mid(b, e - b);
}

// A whole number as the program reads one: optional leading spaces and sign, decimal digits, 32 bits.
bool wholeNumber(const QByteArray& t, qint32& out) {
    qsizetype i = 0;
    while (i < t.size() && t.at(i) == ' ')
        ++i;
    bool negative = false;
    if (i < t.size() && (t.at(i) == '+' || t.at(i) == '-')) negative = t.at(i++) == '-';
    if (i >= t.size()) return false;
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        const char c = t.at(i);
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > qint64(std::numeric_limits<qint32>::max()) + 1) return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min()) return false;
    out = qint32(v);
    return true;
}

// Keyword tests without making upper-case copies: every script line of every event meets them.
bool startsNoCase(const QByteArray& t, const char* kw) {
    const qsizetype n = qsizetype(qstrlen(kw));
    return t.size() >= n && qstrnicmp(t.constData(), n, kw, n) == 0;
}

bool sameNoCase(const QByteArray& t, const char* kw) {
    return t.size() == qsizetype(qstrlen(kw)) && startsNoCase(t, kw);
}

// "T begins with V" in the program's sense: T matches the pattern V followed by "*".
bool begins(const QByteArray& t, const QByteArray& v) {
    // Without wildcards in V that is a plain prefix test; IF lines try every value of the table.
    if (!v.contains('*') && !v.contains('?')) return t.startsWith(v);
    return BenneVan(v + '*', t);
}

bool anyValueBegins(const QByteArray& t, const QList<QByteArray>& values) {
    for (const QByteArray& v : values)
        if (BenneVan(t + '*', v)) return true;
    return false;
}

// WRITEFILE names stay inside the data directory.
bool safeRelativeName(const QByteArray& name) {
    if (name.contains(':') || name.startsWith('\\') || name.startsWith('/')) return false;
    QByteArray unified = name;
    unified.replace('\\', '/');
    for (const QByteArray& step : unified.split('/'))
        if (step == "..") return false;
    return true;
}

} // namespace

ScriptInterpreter::ScriptInterpreter(ScriptHost& host)
    : m_host(host) {}

QByteArray ScriptInterpreter::substitute(QByteArray line, const QList<QByteArray>& names,
                                         const QList<QByteArray>& values) {
    // Most script lines hold no '$' and every usual name has one: such a name cannot occur until a
    // replacement brings a '$' in, so the search for it is skipped (the result is the same).
    bool dollar = line.contains('$');
    auto pass = [&](qsizetype i) {
        const QByteArray& name = names.at(i);
        if (name.isEmpty() || (!dollar && name.contains('$')) || !line.contains(name)) return;
        line.replace(name, values.value(i));
        dollar = line.contains('$');
    };
    const qsizetype n = names.size();
    for (qsizetype i = 0; i < n; ++i)
        pass(i);
    for (qsizetype i = n - 1; i >= 0; --i)
        pass(i);
    return line;
}

QByteArray ScriptInterpreter::substituteExtra(QByteArray text, const QList<QByteArray>& names,
                                              const QList<QByteArray>& values) {
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray& name = names.at(i);
        if (name.isEmpty()) continue;
        const qsizetype at = text.indexOf(name);
        if (at < 0) continue;
        text.insert(at, values.value(i));
        text.remove(text.indexOf(name), name.size());
    }
    return text;
}

bool ScriptInterpreter::ParseScript(const QByteArray& Line, const QList<QByteArray>& Names,
                                    const QList<QByteArray>& Values, int Slot) {
    if (Line.startsWith('#')) return true;
    if (Line.startsWith('{')) {
        Skipping = true;
        return true;
    }
    // A statement's kind is read from the line as written and from the substituted line, so a value
    // (chat, IRC text) never turns a line into a statement it was not.
    const QByteArray line = substitute(Line, Names, Values);
    auto keyword = [&](const char* kw) { return startsNoCase(Line, kw) && startsNoCase(line, kw); };
    auto whole = [&](const char* kw) { return sameNoCase(Line, kw) && sameNoCase(line, kw); };
    auto extra = [&](const QByteArray& text) { return substituteExtra(text, Names, Values); };

    if (keyword("IF ")) {
        if (!Skipping) evaluateIf(line, Values);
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
    if (Skipping) return true;
    if (keyword("IRCMSG ")) {
        m_host.ircMessage(extra(line.mid(7)));
        return true;
    }
    if (keyword("ADMINMSG ")) {
        m_host.adminAlert(Slot, extra(line.mid(9)));
        return true;
    }
    if (startsNoCase(Line, "TIMER ") && BenneVan("TIMER * * * *", line.toUpper()))
        return timer(line, Names, Values, Slot);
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
        m_host.write(Slot, extra(line.mid(6)));
        return true;
    }
    if (keyword("WRITEFILE ")) return writeFile(line, Names, Values);
    if (Line.startsWith('/') && line.startsWith('/')) return m_host.sendCommand(Slot, extra(line));
    return true;
}

void ScriptInterpreter::evaluateIf(const QByteArray& line, const QList<QByteArray>& values) {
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
        if (!begins(t, v)) continue;
        t.remove(0, v.size());
        if (t.contains('=')) {
            t = trimLeftSpaces(t.mid(t.indexOf('=') + 1));
            if (!BenneVan(t, v)) Skipping = true;
        }
        if (t.contains('>') && !t.contains("<>")) {
            t = trimControl(t.mid(t.indexOf('>') + 1));
            qint32 l = 0;
            qint32 r = 0;
            if (wholeNumber(v, l) && wholeNumber(t, r) && !(l > r)) Skipping = true;
        }
        if (t.contains('<') && !t.contains("<>")) {
            t = trimControl(t.mid(t.indexOf('<') + 1));
            qint32 l = 0;
            qint32 r = 0;
            if (wholeNumber(v, l) && wholeNumber(t, r) && !(l < r)) Skipping = true;
        }
        if (t.contains("<>")) {
            t = trimLeftSpaces(t.mid(t.indexOf("<>") + 2));
            if (BenneVan(t, v)) Skipping = true;
        }
        LastRight = t;
        LastLeft = v;
    }
}

bool ScriptInterpreter::timer(const QByteArray& line, const QList<QByteArray>& names,
                              const QList<QByteArray>& values, int slot) {
    QByteArray text = substituteExtra(line.mid(6), names, values);
    QByteArray token[4];
    for (int k = 0; k < 3; ++k) {
        const qsizetype space = text.indexOf(' ');
        if (space >= 0) {
            token[k] = text.left(space + 1);
            text.remove(0, space + 1);
        }
    }
    token[3] = text;
    for (QByteArray& t : token)
        t = trimControl(t);
    qint32 loop = 0;
    qint32 seconds = 0;
    if (!wholeNumber(token[1], loop) || !wholeNumber(token[2], seconds)) return false;
    // An interval that does not fit the timer is a number that does not convert.
    const qint64 ms = qint64(seconds) * 1000;
    if (ms > std::numeric_limits<int>::max() || ms < std::numeric_limits<int>::min()) return false;
    m_host.addTimer(slot, token[0], token[3], loop, int(ms));
    return true;
}

bool ScriptInterpreter::writeFile(const QByteArray& line, const QList<QByteArray>& names,
                                  const QList<QByteArray>& values) {
    const QByteArray rest = trimSpaces(line.mid(10));
    const qsizetype space = rest.indexOf(' ');
    // Without a text after the name there is no file to open: the run ends as on a write error.
    if (space < 0) return false;
    const QByteArray name = rest.left(space);
    if (!safeRelativeName(name)) return true;
    return m_host.appendToFile(name, substituteExtra(rest.mid(space + 1), names, values));
}

} // namespace morva
