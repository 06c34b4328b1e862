#pragma once

#include "automation/script_interpreter.h"
#include "core/stamped_file.h"
#include "version.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace morva {

class EngineCore;

// Runs one script file for a server: builds the variable table (the event's variables, then the
// built-ins), reads the file and hands its lines to the interpreter until the end or an error.
class EventRunner final {
public:
    static constexpr char Separator = '\x02';
    static constexpr const char* Version = version::Script;
    static constexpr qsizetype BuiltinCount = 18;

    EventRunner(EngineCore& engine, ScriptInterpreter& interpreter);

    void runEvent(const QList<QByteArray>& Names, const QList<QByteArray>& Values, const QByteArray& ScriptFile,
                  int Server);

    // The variable table a run of this server sees.
    void buildTable(const QList<QByteArray>& names, const QList<QByteArray>& values, int server,
                    QList<QByteArray>& tableNames, QList<QByteArray>& tableValues) const;
    // The script's lines as the interpreter gets them: empty and "*$*" lines dropped, spaces trimmed.
    static QList<QByteArray> scriptLines(const QByteArray& content);

private:
    // A script file and its lines as last read.
    struct ParsedScript {
        ParsedScript(QString path, QByteArray origin)
            : file(std::move(path))
            , origin(std::move(origin))
        {
        }
        StampedFile file;
        QByteArray origin; // what its commands are sent as
        QList<ScriptLine> lines;
    };
    // The script named in an event or timer, or nullptr when it is not a regular file that can be
    // read. An edit counts at once: the file is read again whenever its stamp differs from the one read.
    const ParsedScript* scriptOf(const QByteArray& scriptFile);

    EngineCore& m_engine;
    ScriptInterpreter& m_interpreter;
    QHash<QByteArray, ParsedScript> m_parsed;
    VariableTable m_table;
    bool m_running = false;
};

} // namespace morva
