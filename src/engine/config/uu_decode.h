#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace morva {

// Decodes one UU-encoded line without "begin"/"end" lines, the form older releases stored server
// passwords in: the first character gives the byte count, then every four characters give three
// bytes, each character standing for (code - 32) & 63, so "`" and a space both mean 0. A line
// shorter than its count announces yields only the bytes it actually carries.
QByteArray DecodeUU(QByteArrayView line);

} // namespace morva
