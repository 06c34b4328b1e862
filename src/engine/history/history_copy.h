#pragma once

#include <QString>

#include <functional>

namespace morva {

class HistoryReader;
class HistoryStore;

// Copies everything `from` holds into `to`, which must hold nothing yet (a second copy would double
// every line): oldest first, in pieces of one transaction each. `progress` hears the records copied so
// far. False with `error` saying why; what was written before a failure stays.
bool copyHistory(HistoryReader& from, HistoryReader& toContents, HistoryStore& to, QString& error,
                 const std::function<void(qint64 records)>& progress = {});

} // namespace morva
