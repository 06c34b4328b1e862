/*
 * Reads and writes the command box text file. ParseCommandBox turns the file's bytes into entries
 * and SerializeCommandBox does the reverse; the path-based load and save wrap them with file
 * handling. The engine overloads apply them to the config's CommandBox, kept as "CommandBox.txt"
 * in the data directory. A failed read sets CommandBoxUnreadable, and the engine-level save checks
 * that flag so the unread file is never written over with the in-memory entries.
 */
#include "admin/command_box_file.h"

#include "config/atomic_write.h"
#include "core/engine_core.h"

#include <QFile>

namespace morva {

namespace {

// Spaces and control characters at both ends, as the old reader trimmed them.
QByteArray trimLine(const QByteArray& line)
{
    qsizetype b = 0;
    qsizetype e = line.size();
    // Every byte up to 32 counts, so tabs and the CR of CR LF files are cut here along with
    // spaces.
    while (b < e && quint8(line.at(b)) <= 32)
        ++b;
    while (e > b && quint8(line.at(e - 1)) <= 32)
        --e;
    return line.mid(b, e - b);
}

} // namespace

QList<TCommandBox> ParseCommandBox(const QByteArray& bytes)
{
    QList<TCommandBox> entries;
    // Outside an entry, any kept line names a new entry. Inside one, lines are commands until "}".
    // For example, "Kick", "{", "/kick x", "}" gives the entry "Kick" with the commands ["/kick
    // x"], because the "{" after the name is skipped. A name with no closing "}" takes every later
    // line as a command.
    bool inside = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = trimLine(raw);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (!inside) {
            // Once the limit is reached, reading stops at the next name line, and everything after
            // it is dropped.
            if (entries.size() >= TCommandBox::MaxEntries)
                break;
            entries.append(TCommandBox{line, {}});
            inside = true;
        } else if (line == "}") {
            inside = false;
        } else if (line != "{") {
            entries.last().Commands.append(line);
        }
    }
    return entries;
}

QByteArray SerializeCommandBox(const QList<TCommandBox>& entries)
{
    QByteArray out;
    for (const TCommandBox& e : entries) {
        out += e.Name + "\r\n{\r\n";
        for (const QByteArray& c : e.Commands)
            out += c + "\r\n";
        out += "}\r\n\r\n";
    }
    return out;
}

bool LoadCommandBox(QList<TCommandBox>& entries, const QString& path, QString* error)
{
    entries.clear();
    QFile file(path);
    if (!file.exists()) {
        entries = {TCommandBox{path.toLocal8Bit(), {}}, TCommandBox{"not exists. Commands", {}},
                   TCommandBox{"wasn't loaded.", {}}};
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A read that fails after the file opened is treated like a file that cannot be opened.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    entries = ParseCommandBox(bytes);
    return true;
}

bool SaveCommandBox(const QList<TCommandBox>& entries, const QString& path)
{
    return WriteFileAtomically(path, SerializeCommandBox(entries));
}

QString CommandBoxPath(const EngineCore& engine)
{
    return engine.dataDir().filePath(QStringLiteral("CommandBox.txt"));
}

void LoadCommandBox(EngineCore& engine)
{
    TConfigGlobal& c = engine.config();
    QString error;
    // A later load that succeeds clears the flag again, so saving resumes after a good reload.
    c.CommandBoxUnreadable = !LoadCommandBox(c.CommandBox, CommandBoxPath(engine), &error);
    if (c.CommandBoxUnreadable)
        engine.prompter().message(Prompter::Kind::Error,
                                  "The command box file " + CommandBoxPath(engine).toLocal8Bit() +
                                      " exists but cannot be read (" + error.toLocal8Bit() +
                                      "). The command box stays empty and the file will not be written "
                                      "while MORVA runs.");
}

bool SaveCommandBox(EngineCore& engine)
{
    // Entries that never came from the file must not replace what it holds.
    if (engine.config().CommandBoxUnreadable)
        return true;
    return SaveCommandBox(engine.config().CommandBox, CommandBoxPath(engine));
}

} // namespace morva
