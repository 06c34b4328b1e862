#pragma once

#include "history/history_records.h"

#include <QtGlobal>

namespace morva {

// The spans the charts show, each with the step that keeps it to about a thousand points a server
// (one a minute is what the history keeps past a day anyway). The window and the web console share it.
struct SampleRange {
    const char* key;   // "24h" in the web console's calls
    const char* label; // "24 hours" in the window
    qint64 seconds;
    int stepSeconds;

    // The query for this span up to `now` (seconds since the epoch), every server or one by name.
    SampleQuery query(qint64 now, const QString& server = QString()) const
    {
        return SampleQuery{server, now - seconds + 1, now, stepSeconds};
    }
};

inline constexpr SampleRange SampleRanges[] = {
    {"24h", "24 hours", 24 * 3600, 60},
    {"7d", "7 days", 7 * 24 * 3600, 600},
    {"30d", "30 days", 30 * 24 * 3600, 3600},
};

} // namespace morva
