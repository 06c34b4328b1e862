#pragma once

#include <QString>

#include <functional>

namespace morva {

class HistoryStore;

struct LogImportSummary {
    int files = 0;       // imported now
    int alreadyDone = 0; // imported by an earlier run
    int failed = 0;      // unreadable or not written
    qint64 lines = 0;
    qint64 skipped = 0; // undated, or already recorded live
};

// Reads every *.txt session log in logsDir into the store, each file once (the store remembers
// which). Lines from the time the history started recording live on are left out: the history
// has them already. progress gets one line per file.
LogImportSummary importSessionLogs(HistoryStore& store, const QString& logsDir,
                                   const std::function<void(const QString&)>& progress);

} // namespace morva
