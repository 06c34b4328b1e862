#pragma once

#include <QString>
#include <QStringList>

namespace morva {

// The word index of the PostgreSQL store, made to find exactly what the SQLite store's finds.
// PostgreSQL's own parser is not used: it keeps "www.example.com", "a-b" or "1.5" as single
// tokens and lets the database's locale decide what a letter is, so the same search would give
// other hits than SQLite's unicode61 tokenizer. MORVA splits the text itself the way unicode61
// does (a word is a run of letters, digits and private-use characters, compared case-folded) and
// hands PostgreSQL the words with their positions as a tsvector, and the search as a tsquery of
// quoted words: what is typed never becomes query syntax.
class PostgresTextSearch {
public:
    // The words of a text, case-folded, in order.
    static QStringList words(const QString& text);
    // A tsvector's text form for a line: each word with its position(s).
    static QString vectorOf(const QString& text);
    // A tsquery's text form for what was typed: every word must match; a word ending in '*' may
    // be the start of one; a word holding separators ("don't") is its words in a row. Empty when
    // no word can match anything.
    static QString queryOf(const QString& typed);

    // Text as PostgreSQL can keep it: never NULL, and a NUL character (which it refuses in text, and
    // which a hostile name or line could carry) as U+FFFD.
    static QString storable(const QString& text);

    // PostgreSQL refuses a lexeme longer than this (bytes); such a word is left out of the index.
    static constexpr int MaxWordBytes = 2046;
    // ... and positions past this one.
    static constexpr int MaxPosition = 16383;
};

} // namespace morva
