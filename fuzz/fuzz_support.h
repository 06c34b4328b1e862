#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace morva::fuzz {

// The application object and a data directory under /tmp that live for the whole fuzzing run.
inline QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

inline const QString& home()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/morva-fuzz-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

// Empties the data directory so one input cannot change what the next one sees.
inline void clearHome()
{
    QDir dir(home());
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QDir sub(dir.filePath(entry));
        if (sub.exists())
            sub.removeRecursively();
        else
            dir.remove(entry);
    }
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Splits an input at NUL bytes into at most n parts (the last keeps any further NULs).
inline QList<QByteArray> parts(const QByteArray& in, int n)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    while (out.size() + 1 < n) {
        const qsizetype at = in.indexOf('\0', from);
        if (at < 0)
            break;
        out.append(in.mid(from, at - from));
        from = at + 1;
    }
    out.append(in.mid(from));
    return out;
}

} // namespace morva::fuzz
