#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace morva {

class DataDir;

// Script files as the editors (the settings dialog's and the web console's) read and write them:
// the server's code page in memory with '\n' line ends, CR LF lines on disk.
namespace script_files {

// The folder scripts are kept in: "script" in the data directory.
QString folder(const DataDir& dir);
// Whether a name from outside may name a file of that folder: 1 to 128 bytes, no separator ("/",
// "\"), no ":", no "..", not starting with "." or a blank, no control byte. So it never leaves it.
bool plainNameAllowed(const QByteArray& name);
// The plain name of a stored event file name ("script\OnJoin.txt" -> "OnJoin.txt") when it names
// a file directly in the folder; empty otherwise.
QByteArray plainNameOf(const QByteArray& stored);

// The file's text (line ends become '\n'); nothing when it does not exist or cannot be read.
std::optional<QByteArray> read(const QString& path);
// The text written as CR LF lines (one after every line, the last included), replacing the file
// in one step: the old text stays whole when it cannot be written (false).
bool write(const QString& path, const QByteArray& text);

} // namespace script_files
} // namespace morva
