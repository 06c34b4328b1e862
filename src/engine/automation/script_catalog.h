#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace morva {

// One variable a script can use, with a value it could plausibly have (shown in the reference,
// used by the dry run until the user types another).
struct ScriptVariable {
    QByteArray name;
    QByteArray example;
};

// What a script attached to an event (or run by a script timer or "/load") sees.
struct ScriptEventInfo {
    QByteArray name;
    QList<ScriptVariable> variables; // the event's own, in the order the raiser hands them over
};

// The events of the event table with their variables (those a server gives only sometimes too),
// the timer's pseudo-event and the built-ins. The checker, the dry run, the editor's colours and
// the reference all read this one list.
class ScriptCatalog final {
public:
    // The pseudo-event of scripts run by a script timer or by the "/load" echo: built-ins only.
    static constexpr const char* TimerEvent = "Timer";

    static const QList<ScriptEventInfo>& events();
    // Case-insensitive; null when no event has that name.
    static const ScriptEventInfo* event(QByteArrayView name);
    static const QList<ScriptVariable>& builtins();
    static QList<QByteArray> eventNames();

    // A name the event supplies or a built-in. "$$1", "$$2" ... belong to "OnIRCMessage".
    static bool knownFor(const ScriptEventInfo& event, QByteArrayView name);
    // A name some event supplies, or a built-in.
    static bool knownAnywhere(QByteArrayView name);

    // The variable table of a run of the event with the example values, then the given values
    // put in by name ("$$1" .. for the words of an IRC message follow "$MESSAGE" unless given).
    // False (and the unknown name in badName) when a given name is not one of the event's.
    static bool exampleTable(const ScriptEventInfo& event, const QList<ScriptVariable>& given, QList<QByteArray>& names,
                             QList<QByteArray>& values, QByteArray* badName = nullptr);
};

} // namespace morva
