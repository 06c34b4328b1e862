/*
 * Reads a number setting the user typed. value() accepts a strict decimal integer, milliseconds()
 * builds on it for timers, and refusal() gives the error line quoting the typed text.
 */
#include "core/number_text.h"

#include "core/text_codec.h"

#include <climits>

namespace morva {

std::optional<int> NumberText::value() const
{
    int start = 0;
    while (start < m_text.size() && m_text.at(start).isSpace())
        ++start;
    const QString digits = m_text.mid(start);
    const int first = (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) ? 1 : 0;
    // Refuses empty text and a lone sign, such as "" or "-".
    if (digits.size() <= first)
        return std::nullopt;
    // Trailing blanks are not skipped, so " 12 " is refused.
    for (int i = first; i < digits.size(); ++i)
        if (digits.at(i) < QLatin1Char('0') || digits.at(i) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int n = digits.toInt(&ok, 10);
    // The digits can still overflow an int. "99999999999" passes the digit check, but toInt
    // reports failure, so the result is nullopt.
    return ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<int> NumberText::milliseconds() const
{
    const auto n = value();
    // INT_MAX / 1000 is 2147483, so 2147483 seconds becomes 2147483000 ms, while 2147484 is
    // refused.
    if (!n || *n < 0 || *n > INT_MAX / 1000)
        return std::nullopt;
    return *n * 1000;
}

QByteArray NumberText::refusal() const
{
    return "'" + toServer(m_text) + "' is not a valid integer value";
}

} // namespace morva
