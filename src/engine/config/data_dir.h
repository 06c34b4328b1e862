#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace morva {

// The folder every relative file name of the program is resolved in ("the program's directory").
class DataDir {
public:
    DataDir() = default;
    explicit DataDir(QString root);

    // --home DIR, else $MORVA_HOME, else the executable's folder when a morva.ini stands there
    // (portable install), else the per-user application data location.
    static DataDir resolve(const QStringList& arguments);

    const QString& root() const { return m_root; }

    // A stored name may use '\' or '/'; both resolve. Absolute names (a drive "X:\" or a leading '/')
    // stay as they are.
    QString filePath(const QString& name) const;
    QString filePath(const QByteArray& name) const { return filePath(QString::fromLocal8Bit(name)); }

    // True when the name may be used as one plain file name inside a folder: no separators,
    // no drive, not "." or "..", nothing a file system cannot hold.
    static bool isPlainFileName(const QString& name);

private:
    QString m_root;
};

} // namespace morva
