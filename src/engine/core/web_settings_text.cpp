/*
 * Parses and formats the web console's setting texts: ports, listen and loopback addresses,
 * comma-separated lists and ban limits with a unit letter. Each parser returns no value for text
 * it refuses. banLimitText writes what banLimit reads, using the largest unit that divides the
 * seconds exactly. withFilesIn resolves the certificate and key names against the data directory.
 */
#include "core/web_settings_text.h"

#include "config/data_dir.h"

#include <QHostAddress>

namespace morva::web_text {

std::optional<quint16> port(const QByteArray& text)
{
    const QByteArray digits = text.trimmed();
    // Five digits at most keep toInt in range before the 1 to 65535 check; "08023" passes as 8023.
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

namespace {

struct Unit {
    char letter;
    qint64 seconds;
};
// Largest unit first, so banLimitText takes the largest that divides evenly: 5400 seconds is not
// whole days or hours but is 90 minutes, giving "90m".
constexpr Unit Units[] = {{'w', 7 * 86400}, {'d', 86400}, {'h', 3600}, {'m', 60}, {'s', 1}};
constexpr qint64 MaxBanLimit = 3653 * 86400LL; // ten years, the longest ban the engine takes

} // namespace

std::optional<qint64> banLimit(const QByteArray& text)
{
    const QByteArray t = text.trimmed().toLower();
    if (t.isEmpty())
        return 0;
    // From 2 to 10 characters: at least one digit plus the unit, and at most nine digits, well
    // within qint64.
    if (t.size() < 2 || t.size() > 10)
        return std::nullopt;
    const QByteArray digits = t.chopped(1);
    for (const char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    const qint64 n = digits.toLongLong();
    for (const Unit& u : Units)
        if (u.letter == t.back()) {
            // The bound is divided per unit so n times seconds cannot pass ten years; for 'w' it
            // allows up to 521 weeks.
            if (n < 1 || n > MaxBanLimit / u.seconds)
                return std::nullopt;
            return n * u.seconds;
        }
    return std::nullopt;
}

QByteArray banLimitText(qint64 seconds)
{
    if (seconds <= 0)
        return {};
    for (const Unit& u : Units)
        if (seconds % u.seconds == 0)
            return QByteArray::number(seconds / u.seconds) + u.letter;
    return QByteArray::number(seconds) + 's';
}

QByteArray banLimitRefusal(const char* key, const QByteArray& text)
{
    return "The web console's " + QByteArray(key) + " '" + text.trimmed() +
           "' is not a duration: a whole number and s, m, h, d or w (12h, 1d), at most ten years; empty for no "
           "limit.";
}

TWebConfig withFilesIn(const DataDir& dir, TWebConfig config)
{
    for (QByteArray* file : {&config.CertFile, &config.KeyFile})
        if (!file->isEmpty())
            *file = dir.filePath(*file).toLocal8Bit();
    return config;
}

} // namespace morva::web_text
