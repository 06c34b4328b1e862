#pragma once

#include <QByteArray>

namespace morva {

// The text as a QR code drawn with Unicode half blocks (two modules a character cell, dark modules
// inked), with the standard quiet zone of four modules. With `colours` it sets black on white
// itself (ANSI escapes), so the code scans on a dark terminal too. Empty when the text does not fit
// a QR code.
QByteArray terminalQrCode(const QByteArray& text, bool colours);

} // namespace morva
