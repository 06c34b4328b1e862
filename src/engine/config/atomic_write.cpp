/*
 * Writes bytes to a path through QSaveFile opened unbuffered, and commits only once every byte is
 * written; each failure logs the path and the file's error text.
 */
#include "config/atomic_write.h"

#include "config/log_categories.h"

#include <QSaveFile>

namespace morva {

bool WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qCInfo(lcFiles) << path << file.errorString();
        return false;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        // A write may take fewer bytes than asked, so the loop resumes where it stopped; zero or a
        // negative result cancels, so no partial file is renamed into place.
        if (n <= 0) {
            qCInfo(lcFiles) << path << file.errorString();
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    if (file.commit())
        return true;
    qCInfo(lcFiles) << path << file.errorString();
    return false;
}

} // namespace morva
