#pragma once

#include <QString>

#include <optional>

namespace morva {

// The longest duration a ban or a watch entry may be given: ten years (longer is "until lifted").
inline constexpr qint64 MaxDurationSeconds = qint64(3653) * 24 * 3600;

// "30s", "10m", "2h", "7d", "2w": a positive whole number and one unit (any case), at most ten
// years; no value for anything else.
std::optional<qint64> parseDuration(const QString& text);
// Seconds as a short text: its largest unit and the next one when not zero ("2h", "1d 3h",
// "1m 30s", "0s").
QString formatDuration(qint64 seconds);
// The refusal for a text that is not a duration.
QString durationRefusal(const QString& text);

} // namespace morva
