/*
 * Checks a script's text line by line without running it and reports findings, each with a line
 * number and a severity. check feeds each ScriptSource line to a Walk. The Walk keeps the line
 * number, the open if and the open skip mark, sorts each statement by its first word, and checks
 * variables, TIMER arguments and file names against ScriptCatalog and scriptFileNameAllowed.
 * finish adds warnings for blocks still open at the end and sorts by line, keeping the order of
 * findings on the same line. With no event given, a variable counts as known if any event supplies
 * it.
 */
#include "automation/script_checker.h"

#include "automation/script_catalog.h"
#include "automation/script_file_name.h"
#include "automation/script_source.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace morva {

namespace {

using Severity = ScriptFinding::Severity;

bool startsNoCase(const QByteArray& t, const char* kw)
{
    const qsizetype n = qsizetype(qstrlen(kw));
    // Only the first strlen(kw) bytes are compared, ignoring ASCII case. Callers that need the
    // word to end there pass the keyword with a trailing space, as with "IF ".
    return t.size() >= n && qstrnicmp(t.constData(), n, kw, n) == 0;
}

bool sameNoCase(const QByteArray& t, const char* kw)
{
    // Same length and same bytes ignoring case: "Endif" matches "ENDIF", but "Endif " does not.
    return t.size() == qsizetype(qstrlen(kw)) && startsNoCase(t, kw);
}

QByteArray quoted(const QByteArray& t)
{
    // Long texts are cut, so one bad line never floods the panel.
    return '"' + (t.size() > 40 ? t.left(40) + "..." : t) + '"';
}

// A whole number as the interpreter reads one: leading spaces, a sign, decimal digits, 32 bits.
bool wholeNumber(const QByteArray& t, qint64& out)
{
    qsizetype i = 0;
    while (i < t.size() && t.at(i) == ' ')
        ++i;
    bool negative = false;
    if (i < t.size() && (t.at(i) == '+' || t.at(i) == '-'))
        negative = t.at(i++) == '-';
    // A lone sign, only spaces or an empty text is no number. Trailing spaces fail too, because
    // only leading ones are skipped.
    if (i >= t.size())
        return false;
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        const char c = t.at(i);
        // The bound is tested before each new digit, so v stays near 21.5 billion at most and
        // never overflows qint64. "2147483648" is then refused by the range test below, while
        // "-2147483648" is accepted.
        if (c < '0' || c > '9' || v > std::numeric_limits<qint32>::max())
            return false;
        v = v * 10 + (c - '0');
    }
    out = negative ? -v : v;
    return out >= std::numeric_limits<qint32>::min() && out <= std::numeric_limits<qint32>::max();
}

// Levenshtein distance kept in two rows of b.size()+1 cells. Each cell takes the cheapest of a
// deletion, an insertion or a substitution, and a substitution is free when the bytes match.
// Example: "TIMR" to "TIMER" is 1.
int editDistance(const QByteArray& a, const QByteArray& b)
{
    QList<int> prev(b.size() + 1);
    QList<int> cur(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
        std::swap(prev, cur);
    }
    // After the last swap, prev holds the final row, which is why the result is read from it.
    return prev[b.size()];
}

// The statement a mistyped first word most likely meant.
QByteArray suggestion(const QByteArray& line)
{
    static const char* const keywords[] = {"if",   "endif", "else",  "IRCmsg", "ADMINmsg", "TIMER",
                                           "KILL", "HIDE",  "CLEAR", "write",  "WRITEFILE"};
    const qsizetype space = line.indexOf(' ');
    const QByteArray word = (space < 0 ? line : line.left(space)).toUpper();
    // Words shorter than 3 or longer than 12 bytes get no guess, so a two-letter word is never
    // matched against "if".
    if (word.size() < 3 || word.size() > 12)
        return {};
    QByteArray best;
    // Only distances of 0 to 2 qualify, and a tie keeps the earlier keyword since the test is
    // strict. Both sides are upper-cased, so case never adds distance; the keyword is returned in
    // the list's own casing.
    int bestDistance = 3;
    for (const char* k : keywords) {
        const int d = editDistance(word, QByteArray(k).toUpper());
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

bool variableStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool variablePart(char c)
{
    return variableStart(c) || (c >= '0' && c <= '9');
}

// "$NAME" (letters, digits, "_") and "$$1"; "$5" is a price, not a variable.
QList<QByteArray> variablesIn(const QByteArray& text)
{
    QList<QByteArray> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != '$' || i + 1 >= text.size())
            continue;
        qsizetype e = i + 1;
        // "$$" needs at least one digit. For "$$x" the first "$" yields nothing, but the second
        // then starts "$x". "$5" is skipped because a digit cannot start a name.
        if (text.at(e) == '$') {
            ++e;
            while (e < text.size() && text.at(e) >= '0' && text.at(e) <= '9')
                ++e;
            if (e == i + 2)
                continue;
        } else if (variableStart(text.at(e))) {
            while (e < text.size() && variablePart(text.at(e)))
                ++e;
        } else {
            continue;
        }
        out.append(text.mid(i, e - i));
        // Scanning resumes right after the name, so "$A$B" gives "$A" and "$B".
        i = e - 1;
    }
    return out;
}

// State for one check. m_line is the number stamped on each new finding, m_openIf is the line of
// the open if, and m_skipMark is the line of the open skip mark; 0 stands for none in both.
class Walk {
public:
    explicit Walk(const ScriptEventInfo* event)
        : m_event(event)
    {
    }

    void line(const ScriptSourceLine& l);
    void finish();
    QList<ScriptFinding> findings;

private:
    void add(Severity s, const QByteArray& message) { findings.append({m_line, s, message}); }
    bool known(const QByteArray& name) const
    {
        // With no event the looser any-event test is used.
        return m_event ? ScriptCatalog::knownFor(*m_event, name) : ScriptCatalog::knownAnywhere(name);
    }
    void variables(const QByteArray& text, bool setTest = false);
    void condition(const QByteArray& text);
    void timer(const QByteArray& text);
    void writeFile(const QByteArray& text);
    void unknownStatement(const QByteArray& text);

    const ScriptEventInfo* m_event;
    int m_line = 0;
    int m_openIf = 0;
    int m_skipMark = 0;
};

void Walk::variables(const QByteArray& text, bool setTest)
{
    QSet<QByteArray> seen;
    for (const QByteArray& name : variablesIn(text)) {
        // Each unknown name is reported once per text; known names and repeats are passed over.
        if (seen.contains(name) || known(name))
            continue;
        seen.insert(name);
        // Replacement is plain text: a known name inside a longer word is still replaced.
        QByteArray inside;
        // Tries ever shorter prefixes down to two bytes and keeps the longest known one. Example:
        // "$MAPNAME" holds the built-in "$MAP", so the warning says "NAME" stays.
        for (qsizetype n = name.size() - 1; n > 1 && inside.isEmpty(); --n)
            if (known(name.left(n)))
                inside = name.left(n);
        if (!inside.isEmpty()) {
            add(Severity::Warning, quoted(name) + " is not a variable: " + quoted(inside) + " in it is replaced and " +
                                       quoted(name.mid(inside.size())) + " stays");
            continue;
        }
        // Reached only when an event is given, since without one knownAnywhere already accepted
        // the name above.
        if (m_event && ScriptCatalog::knownAnywhere(name)) {
            // Asking whether it is set is the point of ISSET.
            if (!setTest)
                add(Severity::Error, m_event->name + " does not supply " + name + ": the text stays as written");
            continue;
        }
        // A mismatch in case alone gets a hint: "$map" suggests "$MAP".
        QByteArray upper = name.toUpper();
        if (upper != name && ScriptCatalog::knownAnywhere(upper))
            add(Severity::Error,
                "unknown variable " + name + " (names are case-sensitive: did you mean " + upper + "?)");
        else
            add(Severity::Error, "unknown variable " + name + ": the text stays as written");
    }
}

void Walk::condition(const QByteArray& text)
{
    // Only the outermost open if is remembered, so every nested if is reported against that same
    // line.
    if (m_openIf)
        add(Severity::Warning, "conditions do not nest: this if is tested only when the one on line " +
                                   QByteArray::number(m_openIf) + " held, and the next endif ends both");
    else
        m_openIf = m_line;
    const QByteArray t = ScriptSource::trimControl(text.mid(2));
    // "ISSET" alone or followed by a space counts, and "NOT ISSET" is tried after it. "ISSETX"
    // matches neither and falls through to the comparison checks.
    for (const char* set : {"ISSET", "NOT ISSET"}) {
        if (!sameNoCase(t, set) && !startsNoCase(t, (QByteArray(set) + ' ').constData()))
            continue;
        if (ScriptSource::trimControl(t.mid(qsizetype(qstrlen(set)))).isEmpty())
            add(Severity::Error, QByteArray(set) + " needs a variable: the condition always holds");
        // The whole condition goes to variables, keyword included; the keyword has no "$", so it
        // adds nothing.
        variables(t, true);
        return;
    }
    variables(t);
    // These are byte searches, so a comparison sign anywhere in the condition counts as a
    // comparison.
    if (!t.contains('=') && !t.contains('<') && !t.contains('>'))
        add(Severity::Warning, "the condition has no comparison (=, <>, >, <): it always holds");
    else if (!t.startsWith('$'))
        add(Severity::Warning,
            "the left side of a comparison must be a variable: otherwise the condition always holds");
}

void Walk::timer(const QByteArray& text)
{
    // Four spaces are the least that name, repeat value, interval and file need. A file name with
    // more spaces still passes, because the fourth token takes the rest.
    if (!startsNoCase(text, "TIMER ") || text.count(' ') < 4) {
        add(Severity::Error,
            "TIMER needs a name, a repeat value, an interval in seconds and a script file, separated by single "
            "spaces: the line does nothing");
        return;
    }
    variables(text);
    QByteArray rest = text.mid(6);
    QByteArray token[4];
    // After the test above, rest holds at least three spaces, so indexOf never returns -1 in these
    // three rounds. Two spaces in a row make an empty token, which then fails as a number.
    for (int k = 0; k < 3; ++k) {
        const qsizetype space = rest.indexOf(' ');
        token[k] = ScriptSource::trimControl(rest.left(space + 1));
        rest.remove(0, space + 1);
    }
    token[3] = ScriptSource::trimControl(rest);
    const char* what[] = {"", "repeat value", "interval"};
    for (int k = 1; k <= 2; ++k) {
        if (token[k].contains('$'))
            continue; // known only when the script runs
        qint64 n = 0;
        if (!wholeNumber(token[k], n)) {
            add(Severity::Error,
                QByteArray("the ") + what[k] + " " + quoted(token[k]) +
                    " is not a whole number (two spaces in a row make an empty one): the run ends here");
            return;
        }
        // Out of range only warns: 300 counts as 44, and -1 as 255.
        if (k == 1 && (n < 0 || n > 255))
            add(Severity::Warning, "the repeat value keeps only its low 8 bits: " + QByteArray::number(n) +
                                       " counts as " + QByteArray::number(n & 0xff) + " (0 runs without end)");
        // n already fits in 32 bits, so the 64-bit product cannot overflow. 2147484 seconds is the
        // first value too long, because 2147484000 is past 2147483647.
        if (k == 2 && n * 1000 > std::numeric_limits<int>::max())
            add(Severity::Error, "the interval is too long: the run ends here");
        if (k == 2 && n <= 0)
            add(Severity::Warning, "an interval of " + QByteArray::number(n) + " seconds: the timer never ticks");
    }
    if (token[0].isEmpty())
        add(Severity::Warning, "the timer has no name");
    if (token[3].isEmpty()) {
        add(Severity::Warning, "no script file: the timer runs nothing");
        return;
    }
    // true selects the TIMER rules for the file name.
    const QByteArray problem = ScriptChecker::fileNameProblem(token[3], true);
    if (!problem.isEmpty())
        add(Severity::Error, problem + ": no timer is created");
}

void Walk::writeFile(const QByteArray& text)
{
    // mid(10) skips "WRITEFILE " before the keyword is tested below. For a bare "WRITEFILE" rest
    // is empty, so the error is reported.
    QByteArray rest = ScriptSource::trimControl(text.mid(10));
    const qsizetype space = rest.indexOf(' ');
    if (!startsNoCase(text, "WRITEFILE ") || space < 0) {
        add(Severity::Error, "WRITEFILE needs a file name and a text after it: the run ends here");
        return;
    }
    variables(rest);
    // The first word is the file name; the text after it is checked only for its variables.
    const QByteArray problem = ScriptChecker::fileNameProblem(rest.left(space), false);
    if (!problem.isEmpty())
        add(Severity::Error, problem + ": nothing is written");
}

void Walk::unknownStatement(const QByteArray& text)
{
    // Tested before any guess, so a line starting with "$" never gets a keyword suggestion.
    if (text.startsWith('$')) {
        add(Severity::Error, "a line that begins with a variable does nothing: a value never becomes a statement");
        return;
    }
    const QByteArray guess = suggestion(text);
    QByteArray message = "unknown statement " + quoted(text) + ": the line does nothing";
    if (!guess.isEmpty())
        message += " (did you mean " + quoted(guess) + "?)";
    else
        message += " (server commands begin with \"/\")";
    add(Severity::Error, message);
}

void Walk::line(const ScriptSourceLine& l)
{
    m_line = l.number;
    const QByteArray& t = l.text;
    // Skipped lines are flagged before anything else, even when they would also be too long.
    if (l.skipped) {
        add(Severity::Warning, "never run: lines such as \"***\" or \"?$?\" are skipped");
        return;
    }
    // An over-long line is refused whole, so nothing inside it is checked further.
    if (t.size() > ScriptChecker::MaxLineBytes) {
        add(Severity::Error,
            "longer than " + QByteArray::number(ScriptChecker::MaxLineBytes) + " bytes: the line is not run");
        return;
    }
    // Comments and blank lines add nothing and leave the if and skip-mark state as they are.
    if (t.startsWith('#') || t.trimmed().isEmpty())
        return;
    // Inside a skip mark nothing else is checked, not even unknown statements. Its endif also
    // closes any if opened before the mark.
    if (m_skipMark) {
        // Between a skip mark and its endif only the endif counts.
        if (sameNoCase(t, "ENDIF")) {
            m_skipMark = 0;
            m_openIf = 0;
        }
        return;
    }
    // A leading "{" opens the mark whatever follows the brace.
    if (t.startsWith('{')) {
        add(Severity::Note, "skip mark: the lines up to the next endif are not run");
        m_skipMark = m_line;
        return;
    }
    if (startsNoCase(t, "IF "))
        return condition(t);
    if (sameNoCase(t, "IF"))
        return add(Severity::Error, "if needs a condition: the line does nothing");
    // An endif closes the open if; a stray one only warns.
    if (sameNoCase(t, "ENDIF")) {
        if (!m_openIf)
            add(Severity::Warning, "endif without an if: ignored");
        m_openIf = 0;
        return;
    }
    // else takes no further checks and does not change the open if.
    if (sameNoCase(t, "ELSE")) {
        if (!m_openIf)
            add(Severity::Warning, "else outside an if: ignored");
        return;
    }
    // WRITE is tried after IRCMSG and ADMINMSG. "WRITEFILE x" does not match "WRITE " and reaches
    // its own check below.
    for (const char* kw : {"IRCMSG", "ADMINMSG", "WRITE"}) {
        if (sameNoCase(t, kw))
            return add(Severity::Error, quoted(t) + " needs a text after it: the line does nothing");
        if (startsNoCase(t, (QByteArray(kw) + ' ').constData()))
            return variables(t);
    }
    if (startsNoCase(t, "TIMER ") || sameNoCase(t, "TIMER"))
        return timer(t);
    if (startsNoCase(t, "WRITEFILE ") || sameNoCase(t, "WRITEFILE"))
        return writeFile(t);
    // These take no arguments, so "KILL now" ends as an unknown statement.
    for (const char* kw : {"KILL", "HIDE", "HIDE LOG", "CLEAR"})
        if (sameNoCase(t, kw))
            return;
    // Server commands pass through with only their variables checked.
    if (t.startsWith('/'))
        return variables(t);
    unknownStatement(t);
}

void Walk::finish()
{
    // m_line is set before each add, so each end-of-script warning points at the line that opened
    // its block.
    m_line = m_openIf;
    // Inside an unclosed skip mark the open if gets no warning of its own; the skip-mark warning
    // covers both.
    if (m_openIf && !m_skipMark)
        add(Severity::Warning, "if without endif: the condition holds to the end of the script");
    m_line = m_skipMark;
    if (m_skipMark)
        add(Severity::Warning, "skip mark without endif: the rest of the script is not run");
    // stable_sort moves the end-of-script warnings back to their opening lines and keeps findings
    // of the same line in the order they were added.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const ScriptFinding& a, const ScriptFinding& b) { return a.line < b.line; });
}

} // namespace

// The event decides which variables are known; null accepts the names of any event.
QList<ScriptFinding> ScriptChecker::check(const QByteArray& script, const ScriptEventInfo* event)
{
    Walk walk(event);
    for (const ScriptSourceLine& l : ScriptSource::lines(script))
        walk.line(l);
    walk.finish();
    return walk.findings;
}

bool ScriptChecker::hasError(const QList<ScriptFinding>& findings)
{
    // Notes and warnings alone never count.
    return std::any_of(findings.begin(), findings.end(),
                       [](const ScriptFinding& f) { return f.severity == Severity::Error; });
}

QByteArray ScriptChecker::severityName(ScriptFinding::Severity severity)
{
    switch (severity) {
    case Severity::Error:
        return "error";
    case Severity::Warning:
        return "warning";
    case Severity::Note:
        // Note breaks out to the final return, so any value outside the three also reads as
        // "note".
        break;
    }
    return "note";
}

QByteArray ScriptChecker::fileNameProblem(const QByteArray& name, bool timer)
{
    // The verdict is the interpreter's own rule; a "$" in the name stands for a value at run time.
    const ScriptFileUse use = timer ? ScriptFileUse::Timer : ScriptFileUse::WriteFile;
    if (scriptFileNameAllowed(name, use, name.contains('$')))
        return {};
    // The first matching reason in this order becomes the message: a ":", a leading slash, a ".."
    // step, no variable at all, then the variable rules.
    if (name.contains(':'))
        return "the file name " + quoted(name) + " contains \":\"";
    if (name.startsWith('\\') || name.startsWith('/'))
        return "the file name " + quoted(name) + " begins with \"\\\" or \"/\"";
    QByteArray unified = name;
    // Both kinds of slash split the steps, so "a\..\b" and "a/../b" are both caught.
    unified.replace('\\', '/');
    if (unified.split('/').contains(".."))
        return "the file name " + quoted(name) + " has a \"..\" step";
    // A name without "$" that passes the tests above but is still refused gets this general
    // message.
    if (!name.contains('$'))
        return "the file name " + quoted(name) + " names no file";
    // A name built from a value (chat, IRC) may only reach what a script may reach that way:
    // timers run scripts from the "script" folder, WRITEFILE never writes into it.
    if (timer)
        return "the file name " + quoted(name) + " holds a variable but does not begin with \"script\\\"";
    return "the file name " + quoted(name) + " holds a variable and names a file in the \"script\" folder";
}

} // namespace morva
