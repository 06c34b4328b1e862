#include "history/postgres_text_search.h"

#include <algorithm>

namespace morva {

namespace {

// unicode61's default token characters: the categories L*, N* and Co.
bool isWordChar(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Other_PrivateUse:
        return true;
    default:
        return false;
    }
}

// A word as a quoted lexeme: a quote is doubled, a backslash escaped.
void appendQuoted(QString& out, const QString& word)
{
    out += QLatin1Char('\'');
    for (const QChar c : word) {
        if (c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('\''))
            out += QLatin1Char('\'');
        out += c;
    }
    out += QLatin1Char('\'');
}

QString quoted(const QString& word)
{
    QString out;
    appendQuoted(out, word);
    return out;
}

// Calls `each` with every word of the text, case-folded, in order.
template <typename F> void forEachWord(const QString& text, F each)
{
    const qsizetype n = text.size();
    qsizetype start = -1;
    for (qsizetype i = 0; i <= n; ++i) {
        bool inWord = false;
        qsizetype width = 1;
        if (i < n) {
            char32_t c = text.at(i).unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                width = 2;
            }
            inWord = isWordChar(c);
        }
        if (inWord && start < 0)
            start = i;
        else if (!inWord && start >= 0) {
            each(text.mid(start, i - start).toCaseFolded());
            start = -1;
        }
        i += width - 1;
    }
}

} // namespace

QString PostgresTextSearch::storable(const QString& text)
{
    if (text.isNull())
        return QStringLiteral("");
    if (!text.contains(QChar(0)))
        return text;
    return QString(text).replace(QChar(0), QChar(QChar::ReplacementCharacter));
}

QStringList PostgresTextSearch::words(const QString& text)
{
    QStringList out;
    forEachWord(text, [&](const QString& w) { out.append(w); });
    return out;
}

QString PostgresTextSearch::vectorOf(const QString& text)
{
    // Each word with its position, in order: PostgreSQL sorts the lexemes and gathers each one's
    // positions itself (keeping the first 256).
    QString out;
    int position = 0;
    forEachWord(text, [&](const QString& w) {
        position = std::min(position + 1, int(MaxPosition));
        // A UTF-16 unit is at most 3 bytes of UTF-8: count the bytes only for a word that may be too long.
        if (w.size() * 3 > MaxWordBytes && w.toUtf8().size() > MaxWordBytes)
            return;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        appendQuoted(out, w);
        out += QLatin1Char(':');
        out += QString::number(position);
    });
    return out;
}

QString PostgresTextSearch::queryOf(const QString& typed)
{
    QStringList terms;
    for (const QString& w : typed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString word = w;
        const bool prefix = word.endsWith(QLatin1Char('*'));
        while (word.endsWith(QLatin1Char('*')))
            word.chop(1);
        const QStringList parts = words(word);
        if (parts.isEmpty())
            continue;
        QStringList phrase;
        for (const QString& p : parts)
            phrase.append(quoted(p));
        if (prefix)
            phrase.last() += QStringLiteral(":*");
        terms.append(phrase.size() == 1 ? phrase.first()
                                        : QLatin1Char('(') + phrase.join(QStringLiteral(" <-> ")) + QLatin1Char(')'));
    }
    return terms.join(QStringLiteral(" & "));
}

} // namespace morva
