#include "core/session_log.h"

#include "config/data_dir.h"
#include "core/server_slot.h"

#include <QDir>
#include <QFile>

namespace morva {

void WriteToLog(const DataDir& dir, const TServerList& slot, const QByteArray& line)
{
    if (!slot.Logging)
        return;
    const QString name = QString::fromLocal8Bit(slot.Name);
    // The name comes from a tab caption anyone may type into: it must not leave logs/.
    if (!DataDir::isPlainFileName(name))
        return;
    const QString logs = dir.filePath(QStringLiteral("logs"));
    QDir().mkdir(logs);
    QFile f(logs + QLatin1Char('/') + name + QStringLiteral(".txt"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QByteArray out = line;
    out.append("\r\n");
    f.write(out);
    f.close();
}

} // namespace morva
