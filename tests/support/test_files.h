#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTest>

namespace morva::test {

// Writes a whole file, making its folder; a test that cannot fails at this line.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Lines holding `part` anywhere.
inline int countContaining(const QList<QByteArray>& lines, const QByteArray& part)
{
    int n = 0;
    for (const QByteArray& l : lines)
        n += l.contains(part) ? 1 : 0;
    return n;
}

} // namespace morva::test
