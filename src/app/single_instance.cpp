/*
 * Takes an exclusive lock file in the data folder for the lifetime of this object. When it cannot,
 * it records whether another process holds the lock or the folder cannot be made or written.
 */
#include "single_instance.h"

#include <QDir>

namespace morva {

SingleInstance::SingleInstance(const QString& dataDir)
{
    const QString folder = QDir::toNativeSeparators(dataDir);
    if (!QDir().mkpath(dataDir)) {
        m_problem = QStringLiteral("The data folder %1 cannot be created.").arg(folder);
        return;
    }
    m_lock = std::make_unique<QLockFile>(dataDir + QLatin1Char('/') + QLatin1String(Name) + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0); // only a dead owner makes a lock stale, never its age
    // A timeout of 0 returns at once instead of waiting for the holder.
    m_acquired = m_lock->tryLock(0);
    if (m_acquired)
        return;
    // LockFailedError means a live process holds the lock; any other error is a problem with the
    // folder.
    m_otherRunning = m_lock->error() == QLockFile::LockFailedError;
    if (!m_otherRunning)
        m_problem = QStringLiteral("The data folder %1 cannot be written (%2).")
                        .arg(folder, m_lock->error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                                                   : QStringLiteral("unknown error"));
}

} // namespace morva
