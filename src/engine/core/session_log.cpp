#include "core/session_log.h"

#include "config/data_dir.h"
#include "config/log_categories.h"
#include "core/line_framer.h"
#include "core/server.h"
#include "core/text_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace morva {

namespace {

constexpr QFile::Permissions OwnerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

SessionLog::~SessionLog()
{
    close();
}

bool SessionLog::isOpen() const
{
    return m_fd >= 0;
}

void SessionLog::close()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
}

// The path is worked out once per name: decoding and checking it per line would cost as much as
// the write.
bool SessionLog::choose(const DataDir& dir, const QByteArray& name)
{
    if (m_chosen && name == m_name && dir.root() == m_root)
        return !m_path.isEmpty();
    close();
    m_chosen = true;
    m_root = dir.root();
    m_name = name;
    m_path.clear();
    // The name is stored in the servers' code page, as the tab shows it; read as UTF-8 every accented
    // letter would become U+FFFD and different servers would share one file.
    const QString file = fromServer(name);
    // The name comes from a tab caption anyone may type into: it must not leave logs/.
    if (!DataDir::isPlainFileName(file))
        return false;
    m_path = dir.filePath(QStringLiteral("logs")) + QLatin1Char('/') + file + QStringLiteral(".txt");
    m_native = QFile::encodeName(m_path);
    return true;
}

bool SessionLog::open()
{
#ifdef Q_OS_UNIX
    // Owner-only: the log holds chat and addresses. O_NOFOLLOW: a link planted at the log's name
    // (by anyone who could write the folder) must not make MORVA append to the file it points at;
    // the line is lost to the log like any line that cannot be written.
    const int fd = ::open(m_native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == ELOOP)
            qCInfo(lcFiles) << m_path << "is a symbolic link; it is not followed";
        else
            qCInfo(lcFiles) << m_path << std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        qCInfo(lcFiles) << m_path << std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    return true;
#else
    return true;
#endif
}

bool SessionLog::openOrMakeFolder()
{
    if (open())
        return true;
    // Making the folder only when the file could not be opened saves a system call per opening.
    const QString logs = QFileInfo(m_path).path();
    return !QFileInfo(logs).isDir() && QDir().mkdir(logs, OwnerOnlyFolder) && open();
}

// One stat per line is what keeps the rule of a file opened per line: the log another program moved
// or deleted is no longer at its path, and the next line must create it there.
bool SessionLog::stillAtPath() const
{
#ifdef Q_OS_UNIX
    struct stat st {};
    // lstat: a link put in the log's place is not the open file, even when it points at it.
    return ::lstat(m_native.constData(), &st) == 0 && quint64(st.st_dev) == m_device && quint64(st.st_ino) == m_inode;
#else
    return false;
#endif
}

bool SessionLog::writeAll(const QByteArray& bytes)
{
#ifdef Q_OS_UNIX
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            qCInfo(lcFiles) << m_path << (n < 0 ? std::strerror(errno) : "nothing written");
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
#else
    // Elsewhere a file open in another program cannot be moved: open and close it per line.
    QFile f(m_path);
    bool opened = f.open(QIODevice::WriteOnly | QIODevice::Append);
    if (!opened) {
        const QString logs = QFileInfo(m_path).path();
        opened = !QFileInfo(logs).isDir() && QDir().mkdir(logs, OwnerOnlyFolder) &&
                 f.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    if (!opened || f.write(bytes) != bytes.size()) {
        qCInfo(lcFiles) << m_path << f.errorString();
        return false;
    }
    return true;
#endif
}

void SessionLog::write(const DataDir& dir, const QByteArray& name, const QByteArray& line)
{
    if (!choose(dir, name))
        return;
    QByteArray out = LineFramer::showLineBreaks(line);
    out.append("\r\n");
#ifdef Q_OS_UNIX
    if (m_fd >= 0 && !stillAtPath())
        close();
    if (m_fd < 0 && !openOrMakeFolder())
        return;
#endif
    if (!writeAll(out))
        close(); // the next line opens the file again
}

void WriteToLog(const DataDir& dir, Server& server, const QByteArray& line)
{
    if (!server.logging()) {
        server.log().close();
        return;
    }
    server.log().write(dir, server.name(), line);
}

} // namespace morva
