/*
 * Two start-up helpers: one finishes an update after the restart by showing the changes text and
 * deleting the moved-aside executable, the other decides from the configuration whether the
 * periodic check is due.
 */
#include "update/update_startup.h"

#include "config/config_global.h"
#include "core/prompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace morva {

bool afterUpdateStartup(const QString& executablePath, Prompter& prompter)
{
    const QString old = executablePath + QStringLiteral("_old");
    if (!QFileInfo::exists(old))
        return false;
    QFile changes(QFileInfo(executablePath).absoluteDir().filePath(QStringLiteral("changes.txt")));
    // A missing or unreadable changes file shows nothing; the old executable is removed either
    // way.
    if (changes.open(QIODevice::ReadOnly))
        prompter.message(Prompter::Kind::Information, changes.readAll());
    QFile::remove(old);
    return true;
}

bool updateDue(const TConfigGlobal& config, QDate today)
{
    if (!config.AutoUpdate)
        return false;
    int days = 0;
    switch (config.UpdateFrequency) {
    case 0:
        days = 30;
        break;
    case 1:
        days = 7;
        break;
    case 2:
        days = 1;
        break;
    default:
        return false;
    }
    if (!config.LastUpdate.isValid())
        return true;
    // With UpdateFrequency 1 and LastUpdate 1 March, the check is due from 8 March on.
    return today >= config.LastUpdate.addDays(days);
}

} // namespace morva
