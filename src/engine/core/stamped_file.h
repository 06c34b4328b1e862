#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace morva {

// A small text file that admins edit while the program runs (a script, the banned names), read
// only when it may have changed: one stat of size, times, inode and device decides, so an edit
// counts from the next use without reading the file every time.
class StampedFile final {
public:
    explicit StampedFile(QString path);

    // What one stat tells: two equal stamps mean the same bytes, unless the file changed within
    // the file system's time granularity of the read (see read()).
    struct Stamp {
        qint64 size = -1;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        quint64 inode = 0;
        quint64 device = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    // The file's bytes, or nullptr when it is not a regular file that can be read. `changed` tells
    // whether they differ from the last call's (always true on the first read).
    const QByteArray* read(bool* changed = nullptr);

    const QString& path() const { return m_path; }

private:
    QString m_path;
    QByteArray m_encodedPath; // as the system takes it
    bool m_read = false;
    Stamp m_stamp;
    qint64 m_readAtNs = 0;
    QByteArray m_content;
};

} // namespace morva
