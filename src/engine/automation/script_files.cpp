/*
 * Reads and writes script files for the editors, and checks plain names. Text in memory uses '\n',
 * and disk files use CR LF.
 */
#include "automation/script_files.h"

#include "config/data_dir.h"

#include <QFile>
#include <QSaveFile>

namespace morva::script_files {

QString folder(const DataDir& dir)
{
    return dir.filePath(QStringLiteral("script"));
}

bool plainNameAllowed(const QByteArray& name)
{
    // ".." is refused anywhere in the name, so "a..b.txt" fails too.
    if (name.isEmpty() || name.size() > 128 || name.startsWith('.') || name.startsWith(' ') || name.contains(".."))
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == ':' || quint8(c) < 0x20 || quint8(c) == 0x7f)
            return false;
    return true;
}

QByteArray plainNameOf(const QByteArray& stored)
{
    // Both prefixes are 7 bytes long, so mid(7) is the rest; "script/sub/x.txt" gives empty
    // because the rest holds '/'.
    for (const char* prefix : {"script\\", "script/"})
        if (stored.startsWith(prefix) && plainNameAllowed(stored.mid(7)))
            return stored.mid(7);
    return QByteArray();
}

std::optional<QByteArray> read(const QString& path)
{
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    // CR LF goes first, or each one would become two line ends.
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    return bytes;
}

bool write(const QString& path, const QByteArray& text)
{
    QByteArray out;
    if (!text.isEmpty()) {
        QList<QByteArray> lines = text.split('\n');
        // Without this, the split would leave an empty last piece and add a blank line, so
        // "a\nb\n" and "a\nb" both give "a\r\nb\r\n".
        if (text.endsWith('\n'))
            lines.removeLast();
        for (const QByteArray& line : lines)
            out += line + "\r\n";
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // A short write returns false before commit, so the old file is not replaced.
    return f.write(out) == out.size() && f.commit();
}

} // namespace morva::script_files
