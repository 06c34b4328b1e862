/*
 * Converts doubles to and from text with the locale's decimal separator, narrowed to one byte of
 * the servers' code page. format swaps the '.' Qt writes for that byte, and parse swaps it back
 * before reading.
 */
#include "core/decimal_text.h"

#include "core/text_codec.h"

#include <QLocale>

namespace morva {

char DecimalText::separator()
{
    const QString point = QLocale().decimalPoint();
    const QByteArray bytes = point.size() == 1 ? toServer(point) : QByteArray();
    // A separator the code page cannot hold would come out as "?".
    return bytes.size() == 1 && bytes != "?" ? bytes.at(0) : '.';
}

QByteArray DecimalText::format(double v, char format, int precision)
{
    QByteArray text = QByteArray::number(v, format, precision);
    const char sep = separator();
    if (sep != '.')
        text.replace('.', sep);
    return text;
}

double DecimalText::parse(const QByteArray& text)
{
    const char sep = separator();
    // Text already written with '.' is read as it is, so either separator is accepted.
    if (sep == '.' || !text.contains(sep))
        return text.toDouble();
    QByteArray plain = text;
    plain.replace(sep, '.');
    return plain.toDouble();
}

} // namespace morva
