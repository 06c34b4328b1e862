/*
 * Colours each line of a script as Qt's highlighter hands it over block by block. A line is
 * classed by how it starts after leading spaces: comment and skip lines are coloured whole and
 * nothing more, a line starting with "/" gets its command word coloured, and a line starting with
 * a keyword gets that keyword. Variables are then coloured anywhere in the line as known or
 * unknown for the event given to setEvent, which recolours the whole document.
 */
#include "gui/settings/script_highlighter.h"

#include "automation/script_catalog.h"

#include <QRegularExpression>

namespace morva {

namespace {

// The statement keywords a line may begin with, longest first so "HIDE LOG" wins over "HIDE".
const QStringList& keywords()
{
    static const QStringList all = {QStringLiteral("WRITEFILE"), QStringLiteral("HIDE LOG"), QStringLiteral("ADMINmsg"),
                                    QStringLiteral("IRCmsg"),    QStringLiteral("endif"),    QStringLiteral("TIMER"),
                                    QStringLiteral("CLEAR"),     QStringLiteral("write"),    QStringLiteral("else"),
                                    QStringLiteral("HIDE"),      QStringLiteral("KILL"),     QStringLiteral("if")};
    return all;
}

// A keyword ends the line or is followed by a space.
int keywordLength(const QString& line)
{
    for (const QString& k : keywords()) {
        // Compared without case, so "If" and "IF" match "if".
        if (!line.startsWith(k, Qt::CaseInsensitive))
            continue;
        // Example: "iffy" begins with "if" but continues with "f", so it is no keyword; "if $X"
        // gives 2; "HIDE LOG x" matches "HIDE LOG" before "HIDE" and gives 8.
        if (line.size() == k.size() || line.at(k.size()) == QLatin1Char(' '))
            return int(k.size());
    }
    return 0;
}

} // namespace

ScriptHighlighter::ScriptHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
}

void ScriptHighlighter::setEvent(const ScriptEventInfo* event)
{
    m_event = event;
    // Variable colours depend on the event, so every block is coloured again.
    rehighlight();
}

QTextCharFormat ScriptHighlighter::format(Role role)
{
    QTextCharFormat f;
    switch (role) {
    case Role::Keyword:
        f.setForeground(QColor(0x00, 0x33, 0xaa));
        f.setFontWeight(QFont::Bold);
        break;
    case Role::Command:
        f.setForeground(QColor(0x00, 0x80, 0x80));
        break;
    case Role::Comment:
        f.setForeground(QColor(0x80, 0x80, 0x80));
        f.setFontItalic(true);
        break;
    case Role::KnownVariable:
        f.setForeground(QColor(0x80, 0x00, 0x80));
        break;
    case Role::UnknownVariable:
        f.setForeground(QColor(0xcc, 0x00, 0x00));
        f.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        f.setUnderlineColor(QColor(0xcc, 0x00, 0x00));
        break;
    }
    return f;
}

void ScriptHighlighter::highlightBlock(const QString& text)
{
    // The runner removes leading spaces before it looks at a line.
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char(' '))
        ++start;
    const QString line = text.mid(start);
    // Comment and skip lines end here, so variables inside them are not marked.
    if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('{'))) {
        setFormat(int(start), int(line.size()), format(Role::Comment));
        return;
    }
    if (line.startsWith(QLatin1Char('/'))) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        // Only the command word up to the first space: in "/say hi" that is "/say", four
        // characters from start.
        setFormat(int(start), int(space < 0 ? line.size() : space), format(Role::Command));
    } else if (const int n = keywordLength(line)) {
        setFormat(int(start), n, format(Role::Keyword));
        // After "if", an ISSET or NOT ISSET test is coloured as a keyword too; "if NOT ISSET $X"
        // colours "NOT ISSET" as well as "if".
        static const QRegularExpression set(QStringLiteral("^if +((NOT +)?ISSET)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = set.match(line);
        if (m.hasMatch())
            setFormat(int(start + m.capturedStart(1)), int(m.capturedLength(1)), format(Role::Keyword));
    }
    // Matches "$" followed by a name or by "$" and digits, such as "$PLAYER_NAME" or "$$2"; it
    // runs over the whole text, so match positions need no offset.
    static const QRegularExpression variable(QStringLiteral("\\$(\\$[0-9]+|[A-Za-z_][A-Za-z0-9_]*)"));
    for (auto it = variable.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray name = m.captured().toLatin1();
        // With no event chosen, a name counts as known when any event supplies it.
        const bool known = m_event ? ScriptCatalog::knownFor(*m_event, name) : ScriptCatalog::knownAnywhere(name);
        setFormat(int(m.capturedStart()), int(m.capturedLength()),
                  format(known ? Role::KnownVariable : Role::UnknownVariable));
    }
}

} // namespace morva
