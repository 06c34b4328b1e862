#include "config/data_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace morva {

DataDir::DataDir(QString root)
    : m_root(QDir::cleanPath(std::move(root)))
{
}

DataDir DataDir::resolve(const QStringList& arguments)
{
    const qsizetype i = arguments.indexOf(QStringLiteral("--home"));
    if (i >= 0 && i + 1 < arguments.size())
        return DataDir(QDir(arguments.at(i + 1)).absolutePath());
    const QString env = qEnvironmentVariable("MORVA_HOME");
    if (!env.isEmpty())
        return DataDir(QDir(env).absolutePath());
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty() && QFileInfo::exists(exeDir + QStringLiteral("/morva.ini")))
        return DataDir(exeDir);
    QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (user.isEmpty())
        user = QDir::homePath() + QStringLiteral("/.morva");
    return DataDir(user);
}

QString DataDir::filePath(const QString& name) const
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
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
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

} // namespace morva
