#pragma once

#include "automation/script_interpreter.h"

#include <QByteArray>
#include <QList>

namespace morva {

struct ScriptEventInfo;

// One piece of advice about a script line.
struct ScriptFinding {
    enum class Severity { Note, Warning, Error };
    int line = 0; // 1-based line of the file
    Severity severity = Severity::Note;
    QByteArray message;

    friend bool operator==(const ScriptFinding&, const ScriptFinding&) = default;
};

// Reads a script as the interpreter would and says where it will not do what it seems to say:
// unknown statements, conditions left open or closed twice, statements without their text,
// variables the event does not supply, file names that will be refused, lines never run.
// Pure: text in, findings out, in line order.
class ScriptChecker final {
public:
    // Lines longer than this are not run.
    static constexpr qsizetype MaxLineBytes = ScriptInterpreter::MaxLineLength;

    // Without an event, a variable counts as known when any event supplies it.
    static QList<ScriptFinding> check(const QByteArray& script, const ScriptEventInfo* event);

    static bool hasError(const QList<ScriptFinding>& findings);
    static QByteArray severityName(ScriptFinding::Severity severity);

    // Why TIMER (timer true) or WRITEFILE would refuse this file name; empty when it would not.
    static QByteArray fileNameProblem(const QByteArray& name, bool timer);
};

} // namespace morva
