#include "single_instance.h"

#include <QDir>

namespace morva {

SingleInstance::SingleInstance(const QString& dataDir)
{
    QDir().mkpath(dataDir);
    m_lock = std::make_unique<QLockFile>(dataDir + QLatin1Char('/') + QLatin1String(Name) + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0); // only a dead owner makes a lock stale, never its age
    m_acquired = m_lock->tryLock(0);
}

} // namespace morva
