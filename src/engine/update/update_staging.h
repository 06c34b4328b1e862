#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;

namespace morva {

// The files of one update, each written as it arrives into a hidden file of the program's folder
// (so the final rename stays on one file system and is atomic), then put in place all together or
// not at all. Whatever is not installed when this goes away is removed from the disk.
class UpdateStaging final {
public:
    // Every staging file's name begins with this; a check removes those a crashed one left.
    static constexpr const char* Prefix = ".morva-update-";

    explicit UpdateStaging(QString folder);
    ~UpdateStaging();
    UpdateStaging(const UpdateStaging&) = delete;
    UpdateStaging& operator=(const UpdateStaging&) = delete;

    // Removes staging files left in the folder by a check that never ended (a crash, a power cut).
    void removeLeftovers();

    // Starts the file to be installed under this plain name; false when it cannot be created.
    bool begin(const QString& fileName);
    // Appends a piece of the file begun last; false when the disk refused it.
    bool write(QByteArrayView piece);
    // Finishes the file begun last: everything written is on the disk, or false.
    bool end();
    // Drops the file begun last (it failed or was refused).
    void discard();

    // Bytes of every file kept so far.
    qint64 totalBytes() const { return m_total; }

    // Puts every kept file in place under its name, in the order they were begun; a file named like
    // the running executable first moves that one aside as "<name>_old". All or nothing: when one
    // step fails, the files already put in place are taken back and what they replaced restored.
    struct Installed {
        QStringList names;
        bool executableReplaced = false;
    };
    bool install(const QString& executableName, Installed& done);

private:
    struct Staged {
        QString fileName;
        QString path;
    };
    QString m_folder;
    QList<Staged> m_kept;
    std::unique_ptr<QFile> m_current;
    QString m_currentName;
    QString m_currentPath;
    qint64 m_currentBytes = 0;
    qint64 m_total = 0;
};

} // namespace morva
