#include "core/session_log.h"

#include "config/data_dir.h"
#include "config/log_categories.h"
#include "core/line_framer.h"
#include "core/server_slot.h"
#include "core/text_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace morva {

namespace {

// One open-append-close cycle. On Unix this is three system calls: QFile adds a stat, a size query
// and a seek per open, which made the log the largest cost of a busy server's line.
bool appendAndClose(const QString& path, const QByteArray& bytes)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        qCInfo(lcFiles) << path << std::strerror(errno);
        return false;
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            qCInfo(lcFiles) << path << (n < 0 ? std::strerror(errno) : "nothing written");
            break;
        }
        p += n;
        left -= n;
    }
    ::close(fd);
    return true;
#else
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qCInfo(lcFiles) << path << f.errorString();
        return false;
    }
    if (f.write(bytes) != bytes.size())
        qCInfo(lcFiles) << path << f.errorString();
    f.close();
    return true;
#endif
}

} // namespace

void WriteToLog(const DataDir& dir, const TServerList& slot, const QByteArray& line)
{
    if (!slot.Logging)
        return;
    // The name is stored in the servers' code page, as the tab shows it; read as UTF-8 every accented
    // letter would become U+FFFD and different servers would share one file.
    const QString name = fromServer(slot.Name);
    // The name comes from a tab caption anyone may type into: it must not leave logs/.
    if (!DataDir::isPlainFileName(name))
        return;
    const QString logs = dir.filePath(QStringLiteral("logs"));
    const QString path = logs + QLatin1Char('/') + name + QStringLiteral(".txt");
    QByteArray out = LineFramer::showLineBreaks(line);
    out.append("\r\n");
    if (appendAndClose(path, out))
        return;
    // Making the folder only when the file could not be opened saves a system call on every line.
    if (!QFileInfo(logs).isDir() && QDir().mkdir(logs))
        appendAndClose(path, out);
}

} // namespace morva
