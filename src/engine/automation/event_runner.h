#pragma once

#include "version.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace morva {

class Engine;
class ScriptInterpreter;

// Runs one script file for a slot: builds the variable table (the event's variables, then the
// built-ins), reads the file and hands its lines to the interpreter until the end or an error.
class EventRunner final {
public:
    static constexpr char Separator = '\x02';
    static constexpr const char* Version = version::Script;

    EventRunner(Engine& engine, ScriptInterpreter& interpreter);

    void EventOccure(const QList<QByteArray>& Names, const QList<QByteArray>& Values, const QByteArray& ScriptFile,
                     int Slot);

    // The variable table a run of this slot sees.
    void buildTable(const QList<QByteArray>& names, const QList<QByteArray>& values, int slot,
                    QList<QByteArray>& tableNames, QList<QByteArray>& tableValues) const;
    // The script's lines as the interpreter gets them: empty and "*$*" lines dropped, spaces trimmed.
    static QList<QByteArray> scriptLines(const QByteArray& content);

private:
    // A script's lines as last read, kept while the file holds the same bytes.
    struct ParsedScript {
        QByteArray content;
        QList<QByteArray> lines;
    };
    const QList<QByteArray>& linesOf(const QString& path, const QByteArray& content);

    Engine& m_engine;
    ScriptInterpreter& m_interpreter;
    QHash<QString, ParsedScript> m_parsed;
};

} // namespace morva
