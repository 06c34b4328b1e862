#pragma once

#include <QByteArray>
#include <QString>

namespace morva {

// The folder every relative file name of the program is resolved in ("the program's directory").
class DataDir {
public:
    // Where the folder came from: only the per-user one is the program's own to change.
    enum class Origin { Given, ProgramFolder, PerUser };

    DataDir() = default;
    explicit DataDir(QString root, Origin origin = Origin::Given);

    // `home` (the command line's --home DIR) when not empty, else $MORVA_HOME, else the executable's
    // folder when a morva.ini stands there (portable install), else the per-user application data
    // location.
    static DataDir resolve(const QString& home);

    const QString& root() const { return m_root; }
    Origin origin() const { return m_origin; }

    // On Unix the per-user data folder, which only MORVA uses, is made owner-only (0700) when others
    // may enter it (an earlier version made it with the user's umask): it holds chat, addresses and
    // the history. A folder named by --home or MORVA_HOME, or the program's own folder, keeps the mode
    // its owner chose; what MORVA creates inside is owner-only anyway (the program's umask).
    // False when the folder could not be changed.
    bool closeToOthers() const;

    // A stored name may use '\' or '/'; both resolve. Absolute names (a drive "X:\" or a leading '/')
    // stay as they are.
    QString filePath(const QString& name) const;
    QString filePath(const QByteArray& name) const { return filePath(QString::fromLocal8Bit(name)); }

    // True when the name may be used as one plain file name inside a folder: no separators,
    // no drive, not "." or "..", nothing a file system cannot hold.
    static bool isPlainFileName(const QString& name);

private:
    QString m_root;
    Origin m_origin = Origin::Given;
};

} // namespace morva
