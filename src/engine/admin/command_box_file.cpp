#include "admin/command_box_file.h"

#include "config/atomic_write.h"
#include "core/engine.h"

#include <QFile>

namespace morva {

namespace {

// Spaces and control characters at both ends, as the old reader trimmed them.
QByteArray trimLine(const QByteArray& line) {
    qsizetype b = 0;
    qsizetype e = line.size();
    while (b < e && quint8(line.at(b)) <= 32)
        ++b;
    while (e > b && quint8(line.at(e - 1)) <= 32)
        --e;
    return line.mid(b, e - b);
}

} // namespace

QList<TCommandBox> ParseCommandBox(const QByteArray& bytes) {
    QList<TCommandBox> entries;
    bool inside = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = trimLine(raw);
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (!inside) {
            if (entries.size() >= TCommandBox::MaxEntries) break;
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

QByteArray SerializeCommandBox(const QList<TCommandBox>& entries) {
    QByteArray out;
    for (const TCommandBox& e : entries) {
        out += e.Name + "\r\n{\r\n";
        for (const QByteArray& c : e.Commands)
            out += c + "\r\n";
        out += "}\r\n\r\n";
    }
    return out;
}

void LoadCommandBox(QList<TCommandBox>& entries, const QString& path) {
    entries.clear();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        entries = {TCommandBox{path.toLocal8Bit(), {}}, TCommandBox{"not exists. Commands", {}},
                   TCommandBox{"wasn't loaded.", {}}};
        return;
    }
    entries = ParseCommandBox(file.readAll());
}

bool SaveCommandBox(const QList<TCommandBox>& entries, const QString& path) {
    return WriteFileAtomically(path, SerializeCommandBox(entries));
}

QString CommandBoxPath(const Engine& engine) {
    return engine.dataDir().filePath(QStringLiteral("CommandBox.txt"));
}

void LoadCommandBox(Engine& engine) {
    LoadCommandBox(engine.config().CommandBox, CommandBoxPath(engine));
}

bool SaveCommandBox(Engine& engine) {
    return SaveCommandBox(engine.config().CommandBox, CommandBoxPath(engine));
}

} // namespace morva
