#include "core/web_settings_text.h"

#include "config/data_dir.h"

#include <QHostAddress>

namespace morva::web_text {

std::optional<quint16> port(const QByteArray& text)
{
    const QByteArray digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    const int n = digits.toInt();
    if (n < 1 || n > 65535)
        return std::nullopt;
    return quint16(n);
}

bool isListenAddress(const QByteArray& text)
{
    if (text.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return !text.isEmpty() && address.setAddress(QString::fromLatin1(text));
}

bool isLoopback(const QByteArray& address)
{
    const QByteArray a = address.trimmed();
    if (a.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress host;
    return host.setAddress(QString::fromLatin1(a)) && host.isLoopback();
}

QList<QByteArray> splitList(const QByteArray& text)
{
    QList<QByteArray> items;
    for (const QByteArray& part : text.split(',')) {
        const QByteArray item = part.trimmed();
        if (!item.isEmpty() && !items.contains(item))
            items.append(item);
    }
    return items;
}

QList<QByteArray> splitRoles(const QByteArray& text)
{
    return splitList(text.toLower());
}

QByteArray joinList(const QList<QByteArray>& items)
{
    return items.join(',');
}

TWebConfig withFilesIn(const DataDir& dir, TWebConfig config)
{
    for (QByteArray* file : {&config.CertFile, &config.KeyFile})
        if (!file->isEmpty())
            *file = dir.filePath(*file).toLocal8Bit();
    return config;
}

} // namespace morva::web_text
