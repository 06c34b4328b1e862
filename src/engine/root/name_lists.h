#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace morva {

class EngineCore;

// One name per line (CR LF or LF), lines taken as they are, up to the first empty line and at most
// `limit` names; a missing file gives an empty list and sets *existed to false.
QList<QByteArray> ReadNameList(const QString& path, int limit, bool* existed = nullptr);

// "botlist.txt" (50 names) and "maplist.txt" (100 names) into the configuration. A missing file is
// reported ("Bot list file not found." / "Map list file not found.") and created empty.
void ReadNameLists(EngineCore& engine);

} // namespace morva
