#include "history/postgres_text_search.h"

#include <QMap>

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
QString quoted(const QString& word)
{
    QString out = word;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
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
    QString current;
    auto end = [&] {
        if (!current.isEmpty())
            out.append(current.toCaseFolded());
        current.clear();
    };
    const QList<uint> points = text.toUcs4();
    for (const uint c : points) {
        if (isWordChar(char32_t(c)))
            current += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        else
            end();
    }
    end();
    return out;
}

QString PostgresTextSearch::vectorOf(const QString& text)
{
    // Lexemes sorted with their positions; duplicates collected under one lexeme.
    QMap<QString, QStringList> positions;
    int position = 0;
    for (const QString& w : words(text)) {
        position = std::min(position + 1, int(MaxPosition));
        if (w.toUtf8().size() > MaxWordBytes)
            continue;
        QStringList& p = positions[w];
        if (p.size() < 256) // PostgreSQL keeps at most 256 positions per lexeme
            p.append(QString::number(position));
    }
    QStringList parts;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it)
        parts.append(quoted(it.key()) + QLatin1Char(':') + it.value().join(QLatin1Char(',')));
    return parts.join(QLatin1Char(' '));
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
