#pragma once

#include "version.h"

#include <QLockFile>
#include <QString>

#include <memory>

namespace morva {

// One MORVA per data directory and version. The lock is a file held by this process; the system
// releases it when the process dies, and a lock left by a crashed process is taken over.
class SingleInstance {
public:
    static constexpr const char* Name = version::InstanceName;

    explicit SingleInstance(const QString& dataDir);
    bool acquired() const { return m_acquired; }
    // Not acquired because another MORVA holds the lock, as opposed to a data folder that cannot be
    // made or written (see problem()).
    bool otherRunning() const { return m_otherRunning; }
    // Why the data folder cannot be used, for the user: names the folder and the reason.
    const QString& problem() const { return m_problem; }

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_acquired = false;
    bool m_otherRunning = false;
    QString m_problem;
};

} // namespace morva
