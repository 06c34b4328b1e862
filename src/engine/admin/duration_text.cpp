/*
 * Converts between typed durations and seconds. parseDuration reads a run of digits and a final
 * unit letter, then checks the total against MaxDurationSeconds. formatDuration writes seconds
 * back using the largest fitting unit and at most one more. durationRefusal words the error for a
 * text parseDuration rejected. Both directions share the Units table, ordered from the largest
 * unit down.
 */
#include "admin/duration_text.h"

#include <array>
#include <utility>

namespace morva {

namespace {

constexpr std::array<std::pair<char, qint64>, 5> Units{{
    {'w', 7 * 24 * 3600},
    {'d', 24 * 3600},
    {'h', 3600},
    {'m', 60},
    {'s', 1},
}};

} // namespace

std::optional<qint64> parseDuration(const QString& input)
{
    const QString text = input.trimmed().toLower();
    // At most ten digits: a longer number cannot be within ten years in any unit.
    if (text.size() < 2 || text.size() > 11)
        return std::nullopt;
    const char unit = text.back().toLatin1();
    qint64 number = 0;
    // Every character but the last must be an ASCII digit, so a sign, an inner space or a second
    // unit refuses the text.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        number = number * 10 + (c.unicode() - '0');
    }
    if (number <= 0)
        return std::nullopt;
    for (const auto& [letter, seconds] : Units) {
        if (letter == unit) {
            // Ten digits at most keep the product within qint64, since 9999999999 weeks is about
            // 6e15 seconds; "2w" gives 2 * 604800 = 1209600.
            const qint64 total = number * seconds;
            if (total > MaxDurationSeconds)
                return std::nullopt;
            return total;
        }
    }
    return std::nullopt;
}

QString formatDuration(qint64 seconds)
{
    if (seconds <= 0)
        return QStringLiteral("0s");
    const auto part = [](qint64 count, char unit) { return QString::number(count) + QLatin1Char(unit); };
    // Weeks only when whole: "10d" reads better than "1w 3d".
    if (seconds % Units[0].second == 0)
        return part(seconds / Units[0].second, Units[0].first);
    for (std::size_t u = 1; u < Units.size(); ++u) {
        const qint64 size = Units[u].second;
        if (seconds < size)
            continue;
        QString text = part(seconds / size, Units[u].first);
        if (u + 1 < Units.size()) {
            // The next unit counts only the remainder, and smaller units are dropped: 3661 seconds
            // gives "1h 1m", losing the one second.
            const qint64 next = (seconds % size) / Units[u + 1].second;
            if (next > 0)
                text += QLatin1Char(' ') + part(next, Units[u + 1].first);
        }
        return text;
    }
    return QStringLiteral("0s");
}

QString durationRefusal(const QString& text)
{
    return QStringLiteral(
               "'%1' is not a duration: a number and s, m, h, d or w (30s, 10m, 2h, 7d, 2w), at most 10 years")
        .arg(text);
}

} // namespace morva
