/*
 * Finds the folder that relative file names are resolved in and joins names onto it. resolve tries
 * its sources in a fixed order and returns the first one that gives a path. The constructor cleans
 * that path, so filePath can append "/name" to it directly. closeToOthers tightens permissions
 * only on a per-user folder, and isPlainFileName checks that a name stays one file inside the
 * folder.
 */
#include "config/data_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace morva {

// cleanPath drops a trailing slash and "." or ".." parts, so "/data/morva/" becomes "/data/morva"
// and filePath never yields "//".
DataDir::DataDir(QString root, Origin origin)
    : m_root(QDir::cleanPath(std::move(root)))
    , m_origin(origin)
{
}

DataDir DataDir::resolve(const QString& home)
{
    // Both explicit sources keep Origin::Given, so closeToOthers leaves their modes alone; a
    // relative path is made absolute against the working directory.
    if (!home.isEmpty())
        return DataDir(QDir(home).absolutePath());
    const QString env = qEnvironmentVariable("MORVA_HOME");
    if (!env.isEmpty())
        return DataDir(QDir(env).absolutePath());
    const QString exeDir = QCoreApplication::applicationDirPath();
    // The program folder counts only when a morva.ini already stands in it.
    if (!exeDir.isEmpty() && QFileInfo::exists(exeDir + QStringLiteral("/morva.ini")))
        return DataDir(exeDir, Origin::ProgramFolder);
    QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (user.isEmpty())
        user = QDir::homePath() + QStringLiteral("/.morva");
    return DataDir(user, Origin::PerUser);
}

bool DataDir::closeToOthers() const
{
#ifdef Q_OS_UNIX
    // Folders MORVA does not own are reported as fine without being touched.
    if (m_origin != Origin::PerUser)
        return true;
    struct stat st {};
    // lstat: a folder someone replaced by a link is not followed to change another one.
    if (::lstat(QFile::encodeName(m_root).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true; // not there yet: it is made owner-only when it is made
    // No group or other bits are set, so there is nothing to change.
    if ((st.st_mode & 077) == 0)
        return true;
    // Masking with 0700 keeps the owner bits and clears the rest, file type included: 040755 gives
    // 0700.
    return ::chmod(QFile::encodeName(m_root).constData(), st.st_mode & 0700) == 0;
#else
    return true;
#endif
}

QString DataDir::filePath(const QString& name) const
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // After the backslash swap, "C:\logs\a.txt" is "C:/logs/a.txt" and is returned as it stands,
    // while "logs\a.txt" becomes root + "/logs/a.txt".
    const bool drive = n.size() >= 3 && n.at(1) == QLatin1Char(':') && n.at(2) == QLatin1Char('/');
    if (drive || n.startsWith(QLatin1Char('/')))
        return n;
    return m_root + QLatin1Char('/') + n;
}

bool DataDir::isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    for (const QChar c : name) {
        // Control characters below 32 and the characters Windows file systems reserve are refused.
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

} // namespace morva
