#pragma once

#include <QByteArray>
#include <QList>

namespace morva {

class Engine;
class ScriptInterpreter;

// Runs one script file for a slot: builds the variable table (the event's variables, then the
// built-ins), reads the file and hands its lines to the interpreter until the end or an error.
class EventRunner final {
public:
    static constexpr char Separator = '\x02';
    static constexpr const char* Version = "MORVA version 1.2.7(Build 14)";

    EventRunner(Engine& engine, ScriptInterpreter& interpreter);

    void EventOccure(const QList<QByteArray>& Names, const QList<QByteArray>& Values,
                     const QByteArray& ScriptFile, int Slot);

    // The variable table a run of this slot sees.
    void buildTable(const QList<QByteArray>& names, const QList<QByteArray>& values, int slot,
                    QList<QByteArray>& tableNames, QList<QByteArray>& tableValues) const;
    // The script's lines as the interpreter gets them: empty and "*$*" lines dropped, spaces trimmed.
    static QList<QByteArray> scriptLines(const QByteArray& content);

private:
    Engine& m_engine;
    ScriptInterpreter& m_interpreter;
};

} // namespace morva
