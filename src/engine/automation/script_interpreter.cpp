#include "automation/script_interpreter.h"

#include "automation/script_file_name.h"
#include "automation/script_host.h"
#include "automation/script_source.h"
#include "core/wildcard.h"

#include <QVarLengthArray>

#include <cstring>
#include <limits>

namespace morva {

namespace {

QByteArray trimLeftSpaces(QByteArray t)
{
    qsizetype i = 0;
    while (i < t.size() && t.at(i) == ' ')
        ++i;
    return t.mid(i);
}

// A whole number as the program reads one: optional leading spaces and sign, decimal digits, 32 bits.
bool wholeNumber(const QByteArray& t, qint32& out)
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
bool startsNoCase(const QByteArray& t, const char* kw)
{
    const qsizetype n = qsizetype(qstrlen(kw));
    return t.size() >= n && qstrnicmp(t.constData(), n, kw, n) == 0;
}

bool sameNoCase(const QByteArray& t, const char* kw)
{
    return t.size() == qsizetype(qstrlen(kw)) && startsNoCase(t, kw);
}

// "T begins with V" in the program's sense: T matches the pattern V followed by "*".
bool begins(const QByteArray& t, const QByteArray& v)
{
    // A first byte that is plain text and differs decides at once (every value of the table is
    // tried against every IF line).
    if (!v.isEmpty() && v.front() != '*' && v.front() != '?' && (t.isEmpty() || t.front() != v.front()))
        return false;
    // Without wildcards in V that is a plain prefix test; IF lines try every value of the table.
    if (!v.contains('*') && !v.contains('?'))
        return t.startsWith(v);
    return BenneVan(v + '*', t);
}

bool anyValueBegins(const QByteArray& t, const QList<QByteArray>& values)
{
    const QByteArray pattern = t + '*';
    for (const QByteArray& v : values)
        if (BenneVan(pattern, v))
            return true;
    return false;
}

// The span of t without spaces and control characters at both ends.
std::pair<qsizetype, qsizetype> controlTrimmed(const QByteArray& t, qsizetype b, qsizetype e)
{
    while (b < e && quint8(t.at(b)) <= 0x20)
        ++b;
    while (e > b && quint8(t.at(e - 1)) <= 0x20)
        --e;
    return {b, e};
}

} // namespace

ScriptInterpreter::ScriptInterpreter(ScriptHost& host)
    : m_host(host)
{
}

bool ScriptInterpreter::Substituted::holdsValue(qsizetype begin, qsizetype end) const
{
    if (fromValue.isEmpty())
        return false;
    for (qsizetype k = begin; k < end; ++k)
        if (fromValue.at(k))
            return true;
    return false;
}

QByteArray ScriptInterpreter::Substituted::withoutValueCtcp(qsizetype begin) const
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

ScriptLine::ScriptLine(const QByteArray& line)
    : text(line)
    , dollar(line.contains('$'))
{
    // The keywords are tried in the order a run tries them; no line as written begins with two.
    struct Keyword {
        const char* text;
        bool whole;
        Kind kind;
    };
    static const Keyword keywords[] = {
        {"IF ", false, Kind::If},         {"ENDIF", true, Kind::EndIf},         {"ELSE", true, Kind::Else},
        {"IRCMSG ", false, Kind::IrcMsg}, {"ADMINMSG ", false, Kind::AdminMsg}, {"TIMER ", false, Kind::Timer},
        {"KILL", true, Kind::Kill},       {"HIDE", true, Kind::Hide},           {"HIDE LOG", true, Kind::HideLog},
        {"CLEAR", true, Kind::Clear},     {"WRITE ", false, Kind::Write},       {"WRITEFILE ", false, Kind::WriteFile},
    };
    if (line.startsWith('#')) {
        kind = Kind::Comment;
        return;
    }
    if (line.startsWith('{')) {
        kind = Kind::Brace;
        return;
    }
    for (const Keyword& k : keywords)
        if (k.whole ? sameNoCase(line, k.text) : startsNoCase(line, k.text)) {
            kind = k.kind;
            return;
        }
    if (line.startsWith('/'))
        kind = Kind::Command;
}

VariableTable::VariableTable(QList<QByteArray> n, QList<QByteArray> v)
    : names(std::move(n))
    , values(std::move(v))
{
    update();
}

void VariableTable::update()
{
    nameDollar.resize(size_t(names.size()));
    namesAllDollar = true;
    for (qsizetype i = 0; i < names.size(); ++i) {
        nameDollar[size_t(i)] = names.at(i).contains('$');
        namesAllDollar = namesAllDollar && nameDollar[size_t(i)];
    }
}

ScriptInterpreter::Substituted ScriptInterpreter::substitute(const QByteArray& line, const QList<QByteArray>& names,
                                                             const QList<QByteArray>& values)
{
    return substitute(line, VariableTable(names, values));
}

ScriptInterpreter::Substituted ScriptInterpreter::substitute(const QByteArray& line, const VariableTable& table,
                                                             bool marks)
{
    // The line as pieces of the script's own text and inserted values. The table is gone through
    // in order: an earlier name takes its text first ("$$1" before "$$10"). A second pass, or a
    // further search of what was inserted, could only find names inside values: never done.
    // Pieces are spans of the line or whole values, so a run copies nothing until the end.
    struct Piece {
        qsizetype begin; // in the line, or 0 for a value
        qsizetype end;
        qsizetype value; // -1: the line's own text
    };
    QVarLengthArray<Piece, 16> buffers[2];
    int current = 0;
    buffers[current].push_back({0, line.size(), -1});
    const QByteArrayView text(line);
    const char* const bytes = line.constData();
    auto hasDollar = [&](qsizetype b, qsizetype e) { return std::memchr(bytes + b, '$', size_t(e - b)) != nullptr; };
    // The first place in [b, e) where name stands, or -1. A name that begins with '$' (all usual ones
    // do) can only stand at a '$': those are few, so they are tried one by one.
    auto find = [&](const QByteArray& name, qsizetype b, qsizetype e) -> qsizetype {
        const qsizetype n = name.size();
        if (name.front() != '$') {
            const qsizetype at = text.sliced(b, e - b).indexOf(name);
            return at < 0 ? -1 : b + at;
        }
        while (e - b >= n) {
            const void* d = std::memchr(bytes + b, '$', size_t(e - b - n + 1));
            if (!d)
                return -1;
            const qsizetype at = static_cast<const char*>(d) - bytes;
            if (std::memcmp(bytes + at, name.constData(), size_t(n)) == 0)
                return at;
            b = at + 1;
        }
        return -1;
    };
    qsizetype length = line.size();
    // Most script lines hold no '$' and every usual name has one: skip the search for those.
    bool dollar = line.contains('$');
    Substituted out;
    bool replaced = false;
    for (qsizetype i = 0; i < table.names.size(); ++i) {
        const QByteArray& name = table.names.at(i);
        if (name.isEmpty() || (!dollar && table.nameDollar[size_t(i)]))
            continue;
        const qsizetype valueSize = i < table.values.size() ? table.values.at(i).size() : 0;
        const QVarLengthArray<Piece, 16>& pieces = buffers[current];
        QVarLengthArray<Piece, 16>& next = buffers[1 - current];
        next.clear();
        dollar = false;
        bool found = false;
        for (const Piece& p : pieces) {
            if (p.value >= 0) {
                next.push_back(p);
                continue;
            }
            qsizetype at = find(name, p.begin, p.end);
            if (at < 0) {
                dollar = dollar || hasDollar(p.begin, p.end);
                next.push_back(p);
                continue;
            }
            found = true;
            qsizetype from = p.begin;
            for (; at >= 0; at = find(name, from, p.end)) {
                length += valueSize - name.size();
                if (length > MaxLineLength) {
                    out.tooLong = true;
                    return out;
                }
                next.push_back({from, at, -1});
                dollar = dollar || hasDollar(from, at);
                next.push_back({0, valueSize, i});
                from = at + name.size();
            }
            next.push_back({from, p.end, -1});
            dollar = dollar || hasDollar(from, p.end);
        }
        if (found) {
            current = 1 - current;
            replaced = true;
        }
    }
    if (!replaced) {
        out.text = line;
        return out;
    }
    out.text.reserve(length);
    if (marks)
        out.fromValue.reserve(length);
    for (const Piece& p : buffers[current]) {
        if (p.value < 0) {
            out.text.append(text.sliced(p.begin, p.end - p.begin));
            if (marks)
                out.fromValue.append(p.end - p.begin, '\0');
        } else {
            if (p.value < table.values.size()) // a name without a value stands for nothing
                out.text.append(table.values.at(p.value));
            if (marks)
                out.fromValue.append(p.end, '\x01');
        }
    }
    return out;
}

bool ScriptInterpreter::ParseScript(const QByteArray& Line, const QList<QByteArray>& Names,
                                    const QList<QByteArray>& Values, int Server)
{
    return ParseScript(ScriptLine(Line), VariableTable(Names, Values), Server);
}

bool ScriptInterpreter::ParseScript(const ScriptLine& Line, const VariableTable& Table, int Server)
{
    using Kind = ScriptLine::Kind;
    if (Line.kind == Kind::Comment)
        return true;
    if (Line.kind == Kind::Brace) {
        Skipping = true;
        return true;
    }
    // A statement's kind is read from the line as written and from the substituted line, so a value
    // (chat, IRC text) never turns a line into a statement it was not.
    Substituted sub;
    const bool substituted = Line.dollar || !Table.namesAllDollar;
    if (substituted) {
        // Only the statements that treat text from values apart need to know where it came from.
        const bool marks = Line.kind == Kind::IrcMsg || Line.kind == Kind::Timer || Line.kind == Kind::WriteFile;
        sub = substitute(Line.text, Table, marks);
        if (sub.tooLong) {
            // A half-run script (an if left out) could do what its author never meant: end the run.
            m_host.lineSkipped(Server, Line.text);
            return false;
        }
    }
    const QByteArray& line = substituted ? sub.text : Line.text;
    // The few statements that look at where the text came from get the plain line as it is.
    auto text = [&]() -> const Substituted& {
        if (!substituted)
            sub.text = Line.text;
        return sub;
    };
    // Whether the substituted line still begins with the keyword its own text began with.
    auto keyword = [&](const char* kw) { return startsNoCase(line, kw); };
    auto whole = [&](const char* kw) { return sameNoCase(line, kw); };

    switch (Line.kind) {
    case Kind::If:
        if (keyword("IF ") && !Skipping)
            evaluateIf(line, Table.values);
        return true;
    case Kind::EndIf:
        if (whole("ENDIF")) {
            Skipping = false;
            InIf = false;
        }
        return true;
    case Kind::Else:
        if (whole("ELSE") && InIf)
            Skipping = BenneVan(LastRight, LastLeft);
        return true;
    default:
        break;
    }
    if (Skipping)
        return true;
    switch (Line.kind) {
    case Kind::IrcMsg:
        // A 0x01 from a value would turn the message into a CTCP request.
        if (keyword("IRCMSG "))
            m_host.ircMessage(text().withoutValueCtcp(7));
        return true;
    case Kind::AdminMsg:
        if (keyword("ADMINMSG "))
            m_host.adminAlert(Server, line.mid(9));
        return true;
    case Kind::Timer:
        if (BenneVan("TIMER * * * *", line.toUpper()))
            return timer(text(), Server);
        return true;
    case Kind::Kill:
        if (whole("KILL"))
            m_host.ircToggle();
        return true;
    case Kind::Hide:
        if (whole("HIDE"))
            m_host.hideNextLine();
        return true;
    case Kind::HideLog:
        if (whole("HIDE LOG"))
            m_host.hideNextLog();
        return true;
    case Kind::Clear:
        if (whole("CLEAR"))
            m_host.clearConsole(Server);
        return true;
    case Kind::Write:
        if (keyword("WRITE "))
            m_host.write(Server, line.mid(6));
        return true;
    case Kind::WriteFile:
        if (keyword("WRITEFILE "))
            return writeFile(text());
        return true;
    case Kind::Command:
        if (line.startsWith('/'))
            return m_host.sendCommand(Server, line);
        return true;
    default:
        return true;
    }
}

void ScriptInterpreter::evaluateIf(const QByteArray& line, const QList<QByteArray>& values)
{
    InIf = true;
    qsizetype b = 2;
    qsizetype e = line.size();
    while (b < e && line.at(b) == ' ')
        ++b;
    while (e > b && line.at(e - 1) == ' ')
        --e;
    QByteArray t = line.mid(b, e - b);
    if (startsNoCase(t, "ISSET ")) {
        t = trimLeftSpaces(t.mid(6));
        Skipping = !anyValueBegins(t, values);
    }
    if (startsNoCase(t, "NOT ISSET ")) {
        t = trimLeftSpaces(t.mid(10));
        Skipping = anyValueBegins(t, values);
    }
    // The left side is whichever value the remaining text begins with, in table order; the last
    // one that did is remembered.
    const QByteArray* last = nullptr;
    // An empty value begins every text; once one has left the text as it was (no comparison in it),
    // the following empty ones would too, until another value changes the text.
    bool emptyIdle = false;
    for (const QByteArray& v : values) {
        if (v.isEmpty() && emptyIdle) {
            last = &v;
            continue;
        }
        if (!begins(t, v))
            continue;
        last = &v;
        const qsizetype before = t.size();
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
        // Every comparison takes at least its sign off the text.
        emptyIdle = v.isEmpty() && t.size() == before;
    }
    if (last) {
        LastRight = t;
        LastLeft = *last;
    }
}

bool ScriptInterpreter::timer(const Substituted& sub, int server)
{
    // Four tokens after "TIMER ": three up to and including the next space each, then the rest.
    const QByteArray& text = sub.text;
    std::pair<qsizetype, qsizetype> token[4];
    qsizetype at = 6;
    for (int k = 0; k < 3; ++k) {
        const qsizetype space = text.indexOf(' ', at);
        token[k] = {at, space >= 0 ? space + 1 : at};
        if (space >= 0)
            at = space + 1;
    }
    token[3] = {at, text.size()};
    for (auto& t : token)
        t = controlTrimmed(text, t.first, t.second);
    auto part = [&](int k) { return text.mid(token[k].first, token[k].second - token[k].first); };
    qint32 loop = 0;
    qint32 seconds = 0;
    if (!wholeNumber(part(1), loop) || !wholeNumber(part(2), seconds))
        return false;
    // An interval that does not fit the timer is a number that does not convert.
    const qint64 ms = qint64(seconds) * 1000;
    if (ms > std::numeric_limits<int>::max() || ms < std::numeric_limits<int>::min())
        return false;
    const QByteArray file = part(3);
    if (!scriptFileNameAllowed(file, ScriptFileUse::Timer, sub.holdsValue(token[3].first, token[3].second)))
        return true;
    m_host.addTimer(server, part(0), file, loop, int(ms));
    return true;
}

bool ScriptInterpreter::writeFile(const Substituted& sub)
{
    // "WRITEFILE" and its space, then spaces at both ends.
    qsizetype b = 10;
    qsizetype e = sub.text.size();
    while (b < e && sub.text.at(b) == ' ')
        ++b;
    while (e > b && sub.text.at(e - 1) == ' ')
        --e;
    const qsizetype space = sub.text.indexOf(' ', b);
    // Without a text after the name there is no file to open: the run ends as on a write error.
    if (space < 0 || space >= e)
        return false;
    const QByteArray name = sub.text.mid(b, space - b);
    if (!scriptFileNameAllowed(name, ScriptFileUse::WriteFile, sub.holdsValue(b, space)))
        return true;
    return m_host.appendToFile(name, sub.text.mid(space + 1, e - space - 1));
}

} // namespace morva
