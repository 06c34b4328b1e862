/*
 * Reads plain-text name lists, one name per line, and loads the bot and map lists into the
 * configuration. A missing file is reported and created empty, so it is present for the user to
 * fill in.
 */
#include "root/name_lists.h"

#include "core/engine_core.h"

#include <QFile>

namespace morva {

QList<QByteArray> ReadNameList(const QString& path, int limit, bool* existed)
{
    QFile file(path);
    const bool open = file.open(QIODevice::ReadOnly);
    // A file that exists but cannot be opened still counts as existing, so readOrCreate neither
    // reports it nor truncates it.
    if (existed)
        *existed = open || file.exists();
    if (!open)
        return {};
    QList<QByteArray> names;
    QByteArray all = file.readAll();
    // Only one final newline is dropped, so "a\nb\n" gives two names, while a blank line before
    // the end stops the list there.
    if (all.endsWith('\n'))
        all.chop(1);
    if (all.isEmpty())
        return {};
    for (QByteArray line : all.split('\n')) {
        // The limit is checked before each name is appended, so at most `limit` names are
        // returned.
        if (names.size() >= limit)
            break;
        if (line.endsWith('\r'))
            line.chop(1);
        // The pickers end at the first empty name, so the list does too.
        if (line.isEmpty())
            break;
        names.append(line);
    }
    return names;
}

namespace {

QList<QByteArray> readOrCreate(EngineCore& engine, const char* fileName, int limit, const QByteArray& missing)
{
    const QString path = engine.dataDir().filePath(QString::fromLatin1(fileName));
    bool existed = false;
    QList<QByteArray> names = ReadNameList(path, limit, &existed);
    if (!existed) {
        engine.prompter().message(Prompter::Kind::Information, missing);
        QFile created(path);
        // Opening for writing creates the empty file; the QFile closes it when it goes out of
        // scope.
        created.open(QIODevice::WriteOnly);
    }
    return names;
}

} // namespace

void ReadNameLists(EngineCore& engine)
{
    engine.config().BotNames = readOrCreate(engine, "botlist.txt", 50, "Bot list file not found.");
    engine.config().MapNames = readOrCreate(engine, "maplist.txt", 100, "Map list file not found.");
}

} // namespace morva
