#pragma once

#include <QByteArray>
#include <QString>

#include <QtGlobal>

namespace morva {

class DataDir;
class Server;

// One server's session log, logs/<Name>.txt in the data directory. The file stays open between lines,
// yet every line reaches the operating system before the caller goes on (a `tail -f` sees it at
// once), and each line first checks that the open file is still the one at its path: a log moved,
// renamed or deleted by another program is created anew by the next line. A line that cannot be
// written is lost alone; the next one opens the file again. On Unix the file is made owner-only and a
// symbolic link at the log's name is never followed (its line is lost to the log, as an unwritable one).
class SessionLog final {
public:
    SessionLog() = default;
    ~SessionLog();
    Q_DISABLE_COPY_MOVE(SessionLog)

    // Appends the line (line breaks shown, plus CR LF) to the log of that name; a name that cannot
    // be one plain file name loses its line. Another name than the open file's closes that file first.
    void write(const DataDir& dir, const QByteArray& name, const QByteArray& line);
    void close();
    bool isOpen() const;

private:
    bool choose(const DataDir& dir, const QByteArray& name);
    bool open();
    bool openOrMakeFolder();
    bool stillAtPath() const;
    bool writeAll(const QByteArray& bytes);

    QString m_root;
    QByteArray m_name;
    bool m_chosen = false;
    QString m_path; // empty when the name cannot be a file name
    QByteArray m_native;
    int m_fd = -1;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

// Writes a line to the server's session log when the server logs, and closes the log when it does not.
// Never reports a failure.
void WriteToLog(const DataDir& dir, Server& server, const QByteArray& line);

} // namespace morva
