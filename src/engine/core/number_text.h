#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace morva {

// A number setting as the user typed it. Every front end hands numbers over as text, and the engine
// is the one place that reads them, refusing with the same words whichever page or console sent it.
class NumberText {
public:
    NumberText() = default;
    explicit NumberText(int n)
        : m_text(QString::number(n))
    {
    }
    explicit NumberText(QString typed)
        : m_text(std::move(typed))
    {
    }

    const QString& text() const { return m_text; }
    // A decimal integer with optional leading blanks and sign; nothing otherwise.
    std::optional<int> value() const;
    // Whole seconds as milliseconds for a timer: also nothing when negative or too large to be held.
    std::optional<int> milliseconds() const;
    // "'%s' is not a valid integer value", the typed text standing for %s.
    QByteArray refusal() const;

    friend bool operator==(const NumberText&, const NumberText&) = default;

private:
    QString m_text;
};

} // namespace morva
