#include "core/stamped_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace morva {

namespace {

qint64 nowNs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000000;
}

#ifdef Q_OS_UNIX
std::optional<StampedFile::Stamp> stampOf(const QString&, const QByteArray& encodedPath)
{
    struct stat st {};
    if (::stat(encodedPath.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return StampedFile::Stamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                              qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, quint64(st.st_ino),
                              quint64(st.st_dev)};
}
#else
std::optional<StampedFile::Stamp> stampOf(const QString& path, const QByteArray&)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return StampedFile::Stamp{info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000, 0, 0, 0};
}
#endif

} // namespace

StampedFile::StampedFile(QString path)
    : m_path(std::move(path))
    , m_encodedPath(QFile::encodeName(m_path))
{
}

const QByteArray* StampedFile::read(bool* changed)
{
    // File systems keep times in steps (a few ms here, 2 s on some): a file written in the same step
    // as our read may change again without a new stamp. Such a fresh file is read every time until
    // it is older than this margin; after that one stat decides.
    constexpr qint64 RacyNs = 2'000'000'000;
    if (changed)
        *changed = false;
    const std::optional<Stamp> stamp = stampOf(m_path, m_encodedPath);
    if (!stamp)
        return nullptr;
    if (m_read && m_stamp == *stamp && stamp->mtimeNs + RacyNs < m_readAtNs)
        return &m_content;
    const qint64 readAt = nowNs();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // Read whole, so a script that appends to its own file cannot run forever.
    const QByteArray content = file.readAll();
    file.close();
    m_stamp = *stamp;
    m_readAtNs = readAt;
    if (!m_read || m_content != content) {
        if (changed)
            *changed = true;
        m_read = true;
        m_content = content;
    }
    return &m_content;
}

} // namespace morva
