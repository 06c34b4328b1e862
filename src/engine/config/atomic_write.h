#pragma once

#include <QByteArray>
#include <QString>

namespace morva {

// Replaces the file with these bytes through a temporary file and a rename. False on any failure,
// and then the old file is untouched. (A buffered QSaveFile reports success after a write that a
// full disk cut short, and renames the truncated file over the old one; this writes unbuffered and
// checks every byte.)
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace morva
