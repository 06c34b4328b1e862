/*
 * Reads this process' CPU time from getrusage and its resident size from /proc/self/statm; each
 * gives an empty optional when the call or read fails.
 */
#include "core/process_stats.h"

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

namespace morva::process_stats {

std::optional<double> cpuSeconds()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    // User plus system time; 1 second and 500000 microseconds give 1.5.
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::optional<qint64> residentBytes()
{
    // "size resident shared ..." in pages.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    bool ok = false;
    const qint64 pages = fields.size() > 1 ? fields[1].trimmed().toLongLong(&ok) : 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0)
        return std::nullopt;
    // The second field counts resident pages: 2500 pages of 4096 bytes give 10240000.
    return pages * pageSize;
}

} // namespace morva::process_stats
