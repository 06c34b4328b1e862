#pragma once

#include <QByteArray>

namespace morva {

class DataDir;
struct TServerList;

// Appends one line (plus CR LF) to logs/<Name>.txt in the data directory when the slot logs.
// Opens and closes the file per line so other programs can read or move it between lines.
// Never reports a failure; a Name that cannot be one plain file name loses its log.
void WriteToLog(const DataDir& dir, const TServerList& slot, const QByteArray& line);

} // namespace morva
