#pragma once

#include <QByteArray>

namespace morva {

// Numbers with a fractional part as the user reads them: the decimal separator of the program's
// locale (the system's unless QLocale::setDefault() chose another), in the window, the headless
// runner and script variables alike. Digits stay ASCII; there are no group separators.
class DecimalText final {
public:
    // QByteArray::number(v, format, precision) with the locale's separator.
    static QByteArray format(double v, char format, int precision);
    // Reads such a text back (either separator); 0 when it is not a number.
    static double parse(const QByteArray& text);
    // The separator as one byte of the servers' code page; "." when the locale's has none there.
    static char separator();
};

} // namespace morva
